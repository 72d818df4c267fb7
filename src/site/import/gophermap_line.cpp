// gophernicus's reading of a map, its split of a line and its text rules,
// as its 3.1.1 release behaves.
#include "site/import/gophermap_line.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace dirbake {

namespace {

// Cuts a map's bytes into the pieces the server would read, sorts each piece by its first
// character and its tabs, and rewrites ports and text as the server sends them.
// gophermap_reader::next hands out one piece per call, and parse_map_line takes that piece's text;
// the port and text functions stand alone and keep no state. Lines, items and their fields are
// views into the bytes given, so those bytes must outlive them.
bool is_continuation(unsigned char byte) {
  return (byte & 0xc0) == 0x80;
}

// How many continuation bytes a first byte announces, by the server's test.
std::size_t announced_continuations(unsigned char first) {
  if ((first & 0xf8) == 0xf0) {
    return 3;
  }
  if ((first & 0xf0) == 0xe0) {
    return 2;
  }
  if ((first & 0xe0) == 0xc0) {
    return 1;
  }
  return 0;
}

// The field up to the next tab, and what follows that tab, if there is one.
bool split_at_tab(std::string_view text, std::string_view& field, std::string_view& rest) {
  // The return value tells a missing tab from a tab with nothing behind it: "host" gives false,
  // "host\t" gives true, and both leave `rest` empty.
  const std::size_t tab = text.find('\t');
  if (tab == std::string_view::npos) {
    field = text;
    rest = {};
    return false;
  }
  field = text.substr(0, tab);
  rest = text.substr(tab + 1);
  return true;
}

// Needs a text that is not empty; parse_map_line calls it only after finding a tab.
// "1About\t/about\thost\t70" gives type 1, name About, selector /about, host and port 70. Tabs
// past the fourth field stay in the port.
map_item parse_item(std::string_view text) {
  map_item item;
  item.type = text[0];
  std::string_view after_name;
  split_at_tab(text.substr(1), item.name, after_name);
  // An empty selector field is the name; the host and port then are the
  // server's, as the name holds no tab.
  if (after_name.empty()) {
    item.selector = item.name;
    return item;
  }
  std::string_view after_selector;
  item.has_host = split_at_tab(after_name, item.selector, after_selector);
  if (item.has_host) {
    item.has_port = split_at_tab(after_selector, item.host, item.port);
  }
  return item;
}

// The caller has already lowered `room` for the first byte, so only continuation bytes are taken
// off here. A code that does not fit in what is left, or is 0x110000 or more, adds nothing. 0xe9
// becomes 0xc3 0xa9: 0xe9 >> 6 is 3, and its low six bits are 0x29.
void append_utf8(std::string& out, std::uint32_t code, std::size_t& room) {
  std::size_t continuations = 0;
  if (code < 0x800 && room > 2) {
    out += static_cast<char>((code >> 6) | 0xc0);
    continuations = 1;
  } else if (code < 0x10000 && room > 3) {
    out += static_cast<char>((code >> 12) | 0xe0);
    continuations = 2;
  } else if (code < 0x110000 && room > 4) {
    out += static_cast<char>((code >> 18) | 0xf0);
    continuations = 3;
  }
  while (continuations > 0) {
    --continuations;
    out += static_cast<char>(((code >> (continuations * 6)) & 0x3f) | 0x80);
    --room;
  }
}

}  // namespace

bool gophermap_reader::next(gophermap_line& line) {
  if (rest_.empty()) {
    return false;
  }
  const std::size_t reach = std::min(rest_.size(), gophernicus_line_capacity);
  // The line feed counts towards the 1022 bytes. 1021 bytes and a line feed are one piece; after
  // 1022 bytes the line feed is left for the next call, which gives an empty piece marked
  // `continues`, with the same line number.
  const std::size_t line_feed = rest_.substr(0, reach).find('\n');
  const bool ends_line = line_feed != std::string_view::npos;
  const std::size_t length = ends_line ? line_feed + 1 : reach;
  std::string_view text = rest_.substr(0, length);
  rest_.remove_prefix(length);

  line = gophermap_line();
  line.number = number_;
  line.continues = in_long_line_;
  line.goes_on = !ends_line && length == gophernicus_line_capacity && !rest_.empty();
  in_long_line_ = line.goes_on;
  if (ends_line) {
    ++number_;
  }
  // The NUL is dealt with first, so that a carriage return behind it plays no part. The line feed
  // goes before the carriage return, or an ordinary "\r\n" ending would be reported as dropped
  // text.
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) {
    line.cut_at_nul = true;
    text = text.substr(0, nul);
  }
  if (!text.empty() && text.back() == '\n') {
    text.remove_suffix(1);
  }
  const std::size_t carriage_return = text.rfind('\r');
  if (carriage_return != std::string_view::npos) {
    line.cut_at_carriage_return = carriage_return + 1 < text.size();
    text = text.substr(0, carriage_return);
  }
  line.text = text;
  return true;
}

std::size_t gophermap_reader::lines_left() const {
  const std::size_t line_feeds =
      static_cast<std::size_t>(std::count(rest_.begin(), rest_.end(), '\n'));
  return line_feeds + (!rest_.empty() && rest_.back() != '\n' ? 1 : 0);
}

// The first character decides before tabs are looked for, so "#a\tb" is a comment and not an item.
// An empty text matches no case, holds no tab and comes out as info text.
map_line parse_map_line(std::string_view text) {
  map_line line;
  line.text = text.empty() ? text : text.substr(1);
  const char first = text.empty() ? '\0' : text[0];
  switch (first) {
    case '#':
      line.kind = map_line_kind::comment;
      return line;
    case '*':
      line.kind = map_line_kind::listing;
      return line;
    case '.':
      line.kind = map_line_kind::stop;
      return line;
    case '~':
      line.kind = map_line_kind::user_list;
      return line;
    case '%':
      line.kind = map_line_kind::virtual_host_list;
      return line;
    case '-':
      line.kind = map_line_kind::hidden_file;
      return line;
    case ':':
      line.kind = map_line_kind::type_for_extension;
      return line;
    case '=':
      line.kind = map_line_kind::include;
      return line;
    case '!':
      line.kind = map_line_kind::title;
      return line;
    default:
      break;
  }
  if (text.find('\t') == std::string_view::npos) {
    line.kind = map_line_kind::info;
    line.text = text;
    return line;
  }
  line.kind = map_line_kind::item;
  line.item = parse_item(text);
  return line;
}

std::string gophernicus_port(std::string_view field) {
  std::size_t at = 0;
  // strchr also finds the NUL that ends its own list, so a NUL in the field has to be ruled out
  // separately.
  while (at < field.size() && std::strchr(" \t\n\v\f\r", field[at]) != nullptr && field[at] != 0) {
    ++at;
  }
  bool negative = false;
  if (at < field.size() && (field[at] == '+' || field[at] == '-')) {
    negative = field[at] == '-';
    ++at;
  }
  // strtol's long, which saturates, cut to the int that atoi returns.
  constexpr std::uint64_t long_limit = 0x7fffffffffffffffULL;
  std::uint64_t magnitude = 0;
  bool saturated = false;
  for (; at < field.size() && field[at] >= '0' && field[at] <= '9'; ++at) {
    const std::uint64_t digit = static_cast<std::uint64_t>(field[at] - '0');
    // Tested before multiplying, so `magnitude` cannot overflow; a negative number may go one
    // further, to 2^63. Once saturated, the remaining digits are passed over.
    if (saturated || magnitude > (long_limit + (negative ? 1 : 0) - digit) / 10) {
      saturated = true;
      continue;
    }
    magnitude = magnitude * 10 + digit;
  }
  std::uint64_t as_long = 0;
  if (saturated) {
    as_long = negative ? long_limit + 1 : long_limit;
  } else {
    as_long = negative ? ~magnitude + 1 : magnitude;
  }
  // Keeps the low 32 bits: 4294967366 is 2^32 + 70 and gives 70, while a saturated positive number
  // gives -1 and a saturated negative one 0.
  const auto as_int =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(as_long & 0xffffffffULL));
  return std::to_string(as_int);
}

std::string gophernicus_utf8(std::string_view text) {
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) {
    text = text.substr(0, nul);
  }
  std::string out;
  std::size_t room = 1024;
  std::size_t at = 0;
  // Each round takes one off `room` for the first byte it may write, so plain ASCII stops at 1023
  // bytes.
  while (--room > 0 && at < text.size()) {
    const auto first = static_cast<unsigned char>(text[at++]);
    if (first < 0x80) {
      out += static_cast<char>(first);
      continue;
    }
    std::uint32_t code = first;
    const std::size_t left = text.size() - at;
    // Only the byte after the first is tested; the others are taken unseen. 0xe2 0x82 0xac builds
    // 2, then 0x82, then 0x20ac. A sequence that the end of the text cuts short falls back to its
    // first byte as Latin-1, which also keeps `at` within the text.
    if (left > 0 && is_continuation(static_cast<unsigned char>(text[at]))) {
      std::size_t continuations = announced_continuations(first);
      if (continuations > left) {
        continuations = 0;
      }
      code &= continuations == 3 ? 0x07 : continuations == 2 ? 0x0f : 0x1f;
      if (continuations == 0) {
        code = first;
      }
      for (; continuations > 0; --continuations) {
        code = (code << 6) | (static_cast<unsigned char>(text[at++]) & 0x3f);
      }
    }
    append_utf8(out, code, room);
  }
  return out;
}

std::size_t gophernicus_characters(std::string_view text) {
  std::size_t characters = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto first = static_cast<unsigned char>(text[at++]);
    if (first >= 0x80 && at < text.size() &&
        is_continuation(static_cast<unsigned char>(text[at]))) {
      // Unlike in gophernicus_utf8, a sequence cut short by the end still counts as one character,
      // and a NUL does not end the count.
      at = std::min(text.size(), at + announced_continuations(first));
    }
    ++characters;
  }
  return characters;
}

}  // namespace dirbake
