// Menu text made safe to print, and the test for a cut inside a UTF-8 character.
#include "check/shown_text.h"

namespace dirbake {

namespace {

bool is_continuation(unsigned char byte) {
  return (byte & 0xc0) == 0x80;
}

// The bytes the second byte of a sequence may take, after the lead byte:
// this leaves out overlong forms, UTF-16 surrogates and code points past
// U+10FFFF.
bool second_byte_fits(unsigned char lead, unsigned char second) {
  switch (lead) {
    case 0xe0:
      return second >= 0xa0 && second <= 0xbf;
    case 0xed:
      return second >= 0x80 && second <= 0x9f;
    case 0xf0:
      return second >= 0x90 && second <= 0xbf;
    case 0xf4:
      return second >= 0x80 && second <= 0x8f;
    default:
      return is_continuation(second);
  }
}

std::size_t expected_length(unsigned char lead) {
  if (lead < 0x80) {
    return 1;
  }
  if (lead >= 0xc2 && lead <= 0xdf) {
    return 2;
  }
  if (lead >= 0xe0 && lead <= 0xef) {
    return 3;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    return 4;
  }
  return 0;
}

// The length of the valid UTF-8 character at `at`, or 0.
std::size_t character_length(std::string_view text, std::size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = expected_length(lead);
  if (length <= 1 || at + length > text.size()) {
    return length == 1 ? 1 : 0;
  }
  if (!second_byte_fits(lead, static_cast<unsigned char>(text[at + 1]))) {
    return 0;
  }
  for (std::size_t next = 2; next < length; ++next) {
    if (!is_continuation(static_cast<unsigned char>(text[at + next]))) {
      return 0;
    }
  }
  return length;
}

void append_escape(std::string& out, unsigned char byte) {
  static const char digits[] = "0123456789abcdef";
  out += "\\x";
  out += digits[byte >> 4];
  out += digits[byte & 15];
}

// U+0080 to U+009F: some terminals take U+009B as the start of an escape.
bool is_c1_control(std::string_view character) {
  return character.size() == 2 && static_cast<unsigned char>(character[0]) == 0xc2 &&
         static_cast<unsigned char>(character[1]) < 0xa0;
}

// Controls, and the byte order mark, which shows as nothing at all.
bool is_hidden(std::string_view character) {
  const unsigned char first = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) {
    return first < 0x20 || first == 0x7f;
  }
  return is_c1_control(character) || character == "\xef\xbb\xbf";
}

}  // namespace

std::string shown(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = character_length(text, at);
    const std::string_view character = text.substr(at, length == 0 ? 1 : length);
    if (length == 0 || is_hidden(character)) {
      for (const char byte : character) {
        append_escape(out, static_cast<unsigned char>(byte));
      }
    } else if (character == "\\" || character == "\"") {
      out += '\\';
      out += character;
    } else {
      out += character;
    }
    at += character.size();
  }
  return out;
}

std::string with_controls_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    const std::size_t length = character_length(text, at);
    if (length > 1) {
      const std::string_view character = text.substr(at, length);
      if (is_c1_control(character)) {
        for (const char part : character) {
          append_escape(out, static_cast<unsigned char>(part));
        }
      } else {
        out += character;
      }
      at += length;
      continue;
    }
    if (byte < 0x20 || byte == 0x7f || (length == 0 && byte >= 0x80 && byte <= 0x9f)) {
      append_escape(out, byte);
    } else {
      out += static_cast<char>(byte);
    }
    ++at;
  }
  return out;
}

std::string quoted(std::string_view text) {
  return "\"" + shown(text) + "\"";
}

bool cuts_a_character(std::string_view text, std::size_t length) {
  if (length == 0 || length >= text.size() ||
      !is_continuation(static_cast<unsigned char>(text[length]))) {
    return false;
  }
  std::size_t start = length;
  while (start > 0 && length - start < 3 &&
         is_continuation(static_cast<unsigned char>(text[start]))) {
    --start;
  }
  const std::size_t character = character_length(text, start);
  return character > 0 && start + character > length;
}

}  // namespace dirbake
