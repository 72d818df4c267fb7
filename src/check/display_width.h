// The columns a text takes in a Gopher client's window, counted by a table
// built into the program: the locale's wcwidth differs from one system to
// the next, and Windows has none.
#ifndef DIRBAKE_CHECK_DISPLAY_WIDTH_H
#define DIRBAKE_CHECK_DISPLAY_WIDTH_H

#include <cstddef>
#include <string_view>

namespace dirbake {

// The columns of one code point, as Unicode's East Asian Width and general
// categories give them: 2 for a wide or fullwidth character, 0 for a
// combining mark or an invisible format character, 1 for any other,
// controls and unassigned code points too.
unsigned code_point_columns(char32_t code_point);

// The columns of `text`: each UTF-8 character as its code point takes them,
// and each byte that is part of none as one, the replacement character a
// client shows for it. Never more than the text's bytes: every wide
// character takes three or four.
std::size_t display_columns(std::string_view text);

// The bytes of the longest start of `text` that takes at most `columns`,
// with any characters of no column that follow it, as they belong to the
// character before them.
std::size_t bytes_within_columns(std::string_view text, std::size_t columns);

}  // namespace dirbake

#endif  // DIRBAKE_CHECK_DISPLAY_WIDTH_H
