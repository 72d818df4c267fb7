// UTF-8 read one character at a time, as strictly as RFC 3629 asks, and a
// menu's text checked for it piece by piece.
#ifndef DIRBAKE_CHECK_UTF8_TEXT_H
#define DIRBAKE_CHECK_UTF8_TEXT_H

#include <cstddef>
#include <string_view>

namespace dirbake {

enum class utf8_status : unsigned char {
  valid,
  // The byte starts no character, or the bytes after it do not go on with
  // one: an overlong form, a UTF-16 surrogate or a code point past U+10FFFF.
  invalid,
  // The bytes so far start a character, but the text ends before it does.
  cut_short,
};

struct utf8_character {
  utf8_status status = utf8_status::invalid;
  // 0 unless the character is valid.
  char32_t code_point = 0;
  // The bytes of the valid character; 1, the byte alone, otherwise.
  std::size_t length = 1;
};

// The character that starts at `at`, which must lie inside `text`.
utf8_character read_utf8_character(std::string_view text, std::size_t at);

// Whether the pieces of a menu are UTF-8 so far, where a character may go on
// from a full piece into the next one.
class utf8_pieces {
 public:
  // Takes the next piece; `goes_on` tells that its line goes on in the next
  // piece. False for the first piece that breaks UTF-8, and for every
  // piece after it.
  bool take(std::string_view piece, bool goes_on);
  bool broken() const { return broken_; }

 private:
  // The start of a character at the end of the last piece.
  char held_[3] = {};
  std::size_t held_length_ = 0;
  bool broken_ = false;
};

}  // namespace dirbake

#endif  // DIRBAKE_CHECK_UTF8_TEXT_H
