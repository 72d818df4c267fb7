// The column count, by the ranges of the generated table.
//
// To follow a new Unicode version, install its data (Debian's package
// unicode-data puts it in /usr/share/unicode) and run, from the top of the
// source tree,
//   python3 src/check/make_display_width_table.py > src/check/display_width_table.h
#include "check/display_width.h"

#include <algorithm>
#include <iterator>

#include "check/display_width_table.h"
#include "check/utf8_text.h"

namespace dirbake {

namespace {

// The columns of the character or the stray byte at `at`, and its length.
struct measured_character {
  unsigned columns;
  std::size_t length;
};

measured_character measure_character(std::string_view text, std::size_t at) {
  const utf8_character character = read_utf8_character(text, at);
  if (character.status != utf8_status::valid) {
    return {1, 1};
  }
  return {code_point_columns(character.code_point), character.length};
}

}  // namespace

unsigned code_point_columns(char32_t code_point) {
  const auto after = std::upper_bound(
      std::begin(display_width_ranges), std::end(display_width_ranges), code_point,
      [](char32_t wanted, const display_width_range& range) { return wanted < range.first; });
  if (after == std::begin(display_width_ranges)) {
    return 1;
  }
  const display_width_range& range = *std::prev(after);
  return code_point <= range.last ? range.columns : 1;
}

std::size_t display_columns(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size();) {
    const measured_character character = measure_character(text, at);
    columns += character.columns;
    at += character.length;
  }
  return columns;
}

std::size_t bytes_within_columns(std::string_view text, std::size_t columns) {
  std::size_t used = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const measured_character character = measure_character(text, at);
    if (used + character.columns > columns) {
      break;
    }
    used += character.columns;
    at += character.length;
  }
  return at;
}

}  // namespace dirbake
