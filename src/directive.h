// A menu line as key and value: the key one word up to the first space, tab
// or "=", lower-cased; the value everything after the run of them that
// follows. A line whose first character that is not blank is "#" is a
// comment.
#ifndef DIRBAKE_DIRECTIVE_H
#define DIRBAKE_DIRECTIVE_H

#include <string_view>

#include "menu_text.h"

namespace dirbake {

// Key and value refer into the piece they came from, or the key into the
// directive itself where lower-casing changed it; valid until the next
// piece is read.
class directive {
 public:
  directive() = default;
  directive(const directive&) = delete;
  directive& operator=(const directive&) = delete;

  std::string_view key() const { return key_; }
  std::string_view value() const { return value_; }
  // The spaces, tabs and "=" between key and value, which the value loses.
  std::string_view separators() const { return separators_; }

 private:
  friend bool split_directive(std::string_view piece, directive& result);
  std::string_view key_;
  std::string_view separators_;
  std::string_view value_;
  char lower_case_key_[line_piece_capacity];
};

// Returns false for a blank line or a comment.
bool split_directive(std::string_view piece, directive& result);

}  // namespace dirbake

#endif  // DIRBAKE_DIRECTIVE_H
