// The display strings of a menu's items, remembered up to a fixed number,
// to find one used twice.
#ifndef DIRBAKE_CHECK_DISPLAY_STRINGS_H
#define DIRBAKE_CHECK_DISPLAY_STRINGS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace dirbake {

class display_string_memory {
 public:
  // At most 128 bytes each, so the names remembered take about 2 MiB at
  // most; a real menu has far fewer items.
  static constexpr std::size_t capacity = 10000;

  struct recall {
    // The name line of the earlier item with the display string, or 0.
    long long earlier_line = 0;
    // The display string is the first one the memory had no room for.
    bool first_left_out = false;
  };

  // Looks the display string up, and remembers it with its item's line while
  // there is room.
  recall remember(std::string_view display_string, long long line);

 private:
  std::unordered_map<std::string, long long> lines_;
  // Reused for each look-up, which would otherwise allocate.
  std::string looked_up_;
  bool full_ = false;
};

}  // namespace dirbake

#endif  // DIRBAKE_CHECK_DISPLAY_STRINGS_H
