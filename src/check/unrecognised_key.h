// The text that reports a key that is no keyword, with a hint at what was
// meant.
#ifndef DIRBAKE_CHECK_UNRECOGNISED_KEY_H
#define DIRBAKE_CHECK_UNRECOGNISED_KEY_H

#include <string>
#include <string_view>

namespace dirbake {

// Where the key stands: the lines an editor and a compile count there can
// differ after a long line.
struct key_place {
  long long editor_line = 0;
  long long compile_line = 0;
  // The key starts the rest of a long line, read as a line of its own.
  bool starts_rest_of_long_line = false;
};

std::string unrecognised_key_text(std::string_view key, const key_place& place);

}  // namespace dirbake

#endif  // DIRBAKE_CHECK_UNRECOGNISED_KEY_H
