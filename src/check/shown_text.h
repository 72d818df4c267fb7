// Text from a menu or a folder's name, made safe to print: a menu must not
// be able to send a terminal its escapes through a message about it.
#ifndef DIRBAKE_CHECK_SHOWN_TEXT_H
#define DIRBAKE_CHECK_SHOWN_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace dirbake {

// The text with control characters (C0, DEL and C1), byte order marks,
// bytes that are not valid UTF-8, backslashes and double quotes written as escapes, such as
// \x1b for an escape character.
std::string shown(std::string_view text);

// The text with only the bytes escaped that a terminal takes for commands:
// C0 controls, DEL and C1 controls, the latter whether written as UTF-8
// (U+0080 to U+009F) or as single bytes 0x80 to 0x9F outside any UTF-8
// character. Everything else is left as it is, so that ordinary text
// prints exactly as written.
std::string with_controls_escaped(std::string_view text);

// The text shown, in double quotes, as a finding names text from the menu.
std::string quoted(std::string_view text);

// Whether cutting `text` to its first `length` bytes splits a UTF-8
// character.
bool cuts_a_character(std::string_view text, std::size_t length);

}  // namespace dirbake

#endif  // DIRBAKE_CHECK_SHOWN_TEXT_H
