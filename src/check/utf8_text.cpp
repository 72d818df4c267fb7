// UTF-8 read strictly, and across the pieces of a long line.
#include "check/utf8_text.h"

#include <algorithm>
#include <cstring>

namespace dirbake {

namespace {

bool is_continuation(unsigned char byte) {
  return (byte & 0xc0) == 0x80;
}

// The length a lead byte announces, or 0 for a byte that starts nothing:
// a continuation byte, the overlong leads C0 and C1, and F5 to FF.
std::size_t announced_length(unsigned char lead) {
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

// After these leads the second byte's range is narrower, which leaves out
// overlong forms, the surrogates and code points past U+10FFFF.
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

}  // namespace

utf8_character read_utf8_character(std::string_view text, std::size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = announced_length(lead);
  if (length == 0) {
    return {};
  }
  if (length == 1) {
    return {utf8_status::valid, lead, 1};
  }
  char32_t code_point = lead & (0x7fu >> length);
  for (std::size_t next = 1; next < length; ++next) {
    if (at + next >= text.size()) {
      return {utf8_status::cut_short, 0, 1};
    }
    const unsigned char byte = static_cast<unsigned char>(text[at + next]);
    if (!(next == 1 ? second_byte_fits(lead, byte) : is_continuation(byte))) {
      return {};
    }
    code_point = (code_point << 6) | (byte & 0x3fu);
  }
  return {utf8_status::valid, code_point, length};
}

bool utf8_pieces::take(std::string_view piece, bool goes_on) {
  if (broken_) {
    return false;
  }
  std::size_t at = 0;
  if (held_length_ > 0) {
    char joined[4];
    std::memcpy(joined, held_, held_length_);
    const std::size_t taken = std::min(piece.size(), sizeof joined - held_length_);
    std::memcpy(joined + held_length_, piece.data(), taken);
    const std::string_view character_bytes(joined, held_length_ + taken);
    const utf8_character character = read_utf8_character(character_bytes, 0);
    if (character.status == utf8_status::cut_short && goes_on) {
      std::memcpy(held_, joined, character_bytes.size());
      held_length_ = character_bytes.size();
      return true;
    }
    if (character.status != utf8_status::valid) {
      broken_ = true;
      return false;
    }
    at = character.length - held_length_;
    held_length_ = 0;
  }
  while (at < piece.size()) {
    // Most of a menu is ASCII, each byte a character of its own.
    if (static_cast<unsigned char>(piece[at]) < 0x80) {
      ++at;
      continue;
    }
    const utf8_character character = read_utf8_character(piece, at);
    if (character.status == utf8_status::cut_short && goes_on) {
      held_length_ = piece.size() - at;
      std::memcpy(held_, piece.data() + at, held_length_);
      return true;
    }
    if (character.status != utf8_status::valid) {
      broken_ = true;
      return false;
    }
    at += character.length;
  }
  return true;
}

}  // namespace dirbake
