/*
 * Checks how many columns a text takes on a screen, where a text must be cut to fit a number of
 * columns, and how UTF-8 is read, whole or in pieces. The width tests go from whole texts to
 * single code points and then to the order of the table behind them. The reader is tried on chosen
 * byte sequences and on the code points that UTF-8 can hold. The reader of pieces is compared with
 * it on generated texts, so a change to one has to keep the two in agreement.
 */
#include "check/display_width.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "check/display_width_table.h"
#include "check/utf8_text.h"

namespace dirbake {
namespace {

TEST(display_columns, counts_as_a_client_window_shows_the_text) {
  // A byte that is not part of a valid character counts one column: "\xe6\x97 x" is two such
  // bytes, a blank and an x, so 4. Widths add up by code point, so an emoji and its skin tone give
  // 2 + 2. One literal is broken before its b because a hex escape would take the b as another
  // digit.
  const struct {
    const char* name;
    std::string text;
    std::size_t columns;
  } cases[] = {
      {"empty", "", 0},
      {"ascii", "Gopher menu", 11},
      {"ascii_controls_take_one_each", "a\tb\x7f", 4},
      {"latin_letters", "caf\xc3\xa9 na\xc3\xafve", 10},
      {"soft_hyphen_shows_as_a_hyphen", "co\xc2\xad op", 6},
      {"cjk_ideographs", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 6},
      {"cjk_mixed_with_ascii", "Menu \xe7\x9b\xae\xe5\xbd\x95", 9},
      {"fullwidth_letters", "\xef\xbc\xa1\xef\xbc\xa2", 4},
      {"halfwidth_katakana", "\xef\xbd\xb6\xef\xbe\x85", 2},
      {"hangul_syllables", "\xed\x95\x9c\xea\xb5\xad", 4},
      {"hangul_jamo_join_into_one_syllable", "\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8", 2},
      {"cjk_extension_b", "\xf0\xa0\x80\x80", 2},
      {"combining_acute_takes_none", "e\xcc\x81", 1},
      {"several_combining_marks", "a\xcc\x81\xcc\xa3\xcc\x88", 1},
      {"enclosing_circle_takes_none", "a\xe2\x83\x9d", 1},
      {"ideographic_tone_mark_is_a_mark", "\xe4\xb8\x80\xe3\x80\xaa", 2},
      {"zero_width_space_and_joiner",
       "a\xe2\x80\x8b\xe2\x80\x8d"
       "b",
       2},
      {"emoji_is_wide", "\xf0\x9f\x90\x81", 2},
      {"emoji_with_skin_tone_counts_both", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", 4},
      {"heart_narrow_by_its_width_and_the_selector_takes_none", "\xe2\x9d\xa4\xef\xb8\x8f", 1},
      {"flag_of_two_regional_indicators", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", 2},
      {"latin1_byte", "caf\xe9", 4},
      {"lone_continuation_bytes", "\x80\x80", 2},
      {"lead_without_its_continuation", "\xe6\x97 x", 4},
      {"character_cut_by_the_end", "ab\xe6\x97", 4},
      {"overlong_slash", "\xc0\xaf", 2},
      {"utf16_surrogate", "\xed\xa0\x80", 3},
      {"past_the_last_code_point", "\xf4\x90\x80\x80", 4},
      {"invalid_byte_before_a_wide_character", "\xff\xe6\x97\xa5", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display_columns(c.text), c.columns) << c.name;
  }
}

// The first and last code points of ranges, where a table built wrong goes
// wrong first.
TEST(code_point_columns, at_the_edges_of_the_table) {
  // Neighbours stand on both sides of an edge: 0x02ff takes one column and 0x0300 none, 0x036f
  // none and 0x0370 one. A range that is off by one at either end fails here.
  const struct {
    char32_t code_point;
    unsigned columns;
  } cases[] = {
      {0x0000, 1},  {0x00ad, 1},   {0x02ff, 1},  {0x0300, 0},  {0x036f, 0},  {0x0370, 1},
      {0x10ff, 1},  {0x1100, 2},   {0x115f, 2},  {0x1160, 0},  {0x11ff, 0},  {0x1200, 1},
      {0x200b, 0},  {0x2e7f, 1},   {0x3000, 2},  {0x3400, 2},  {0x4dbf, 2},  {0x9fff, 2},
      {0xa4d0, 1},  {0xac00, 2},   {0xd7a3, 2},  {0xd7b0, 0},  {0xf900, 2},  {0xfe0f, 0},
      {0xff01, 2},  {0xff61, 1},   {0xfeff, 0},  {0x1f300, 2}, {0x1f1e6, 1}, {0x20000, 2},
      {0x2fffd, 2}, {0x2fffe, 1},  {0x30000, 2}, {0x3fffd, 2}, {0x3fffe, 1}, {0xe0001, 0},
      {0xe01ef, 0}, {0x10ffff, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(code_point_columns(c.code_point), c.columns) << std::hex << c.code_point;
  }
}

// A table made again by a changed script must still be one that a binary
// search can read.
TEST(display_width_table, is_ordered_and_holds_only_the_other_widths) {
  const display_width_range* previous = nullptr;
  for (const display_width_range& range : display_width_ranges) {
    EXPECT_LE(range.first, range.last) << std::hex << range.first;
    // One column is the width of a code point that no range holds, so a range of that width has no
    // place in the table.
    EXPECT_TRUE(range.columns == 0 || range.columns == 2) << std::hex << range.first;
    EXPECT_LE(range.last, 0x10ffffu);
    if (previous != nullptr) {
      // Strictly less: ranges that overlap or share an end would let a binary search find either
      // of them.
      EXPECT_LT(previous->last, range.first) << std::hex << range.first;
      // Touching ranges are fine when their widths differ; with the same width they should be one
      // range.
      EXPECT_FALSE(previous->last + 1 == range.first && previous->columns == range.columns)
          << "two touching ranges of one width at " << std::hex << range.first;
    }
    previous = &range;
  }
  // A table cut down to a few ordered ranges would pass the loop, so its size is checked too.
  EXPECT_GT(std::size(display_width_ranges), 100u);
}

// Writes a code point as UTF-8 without using the reader under test. It does not check its
// argument: the caller leaves out surrogates and stops at 0x10ffff. For example 0x20ac takes the
// three-byte branch: 0xe0 | 0x2 is e2, 0x80 | 0x02 is 82 and 0x80 | 0x2c is ac.
std::string utf8_of(char32_t code_point) {
  std::string bytes;
  if (code_point < 0x80) {
    bytes += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    bytes += static_cast<char>(0xc0 | (code_point >> 6));
    bytes += static_cast<char>(0x80 | (code_point & 0x3f));
  } else if (code_point < 0x10000) {
    bytes += static_cast<char>(0xe0 | (code_point >> 12));
    bytes += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
    bytes += static_cast<char>(0x80 | (code_point & 0x3f));
  } else {
    bytes += static_cast<char>(0xf0 | (code_point >> 18));
    bytes += static_cast<char>(0x80 | ((code_point >> 12) & 0x3f));
    bytes += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
    bytes += static_cast<char>(0x80 | (code_point & 0x3f));
  }
  return bytes;
}

// The checker counts no text that has no more bytes than the limit has
// columns; and every character read back is the one written.
TEST(display_columns, never_exceed_the_bytes_of_any_character) {
  for (char32_t code_point = 0; code_point <= 0x10ffff; ++code_point) {
    // Surrogates have no valid UTF-8 form; the bytes utf8_of would make of them are ones the
    // reader must reject.
    if (code_point >= 0xd800 && code_point <= 0xdfff) {
      continue;
    }
    const std::string bytes = utf8_of(code_point);
    const utf8_character character = read_utf8_character(bytes, 0);
    // ASSERT ends the test at the first code point that fails, where EXPECT could report more than
    // a million.
    ASSERT_EQ(character.status, utf8_status::valid) << std::hex << code_point;
    ASSERT_EQ(character.code_point, code_point);
    ASSERT_EQ(character.length, bytes.size());
    ASSERT_LE(display_columns(bytes), bytes.size()) << std::hex << code_point;
  }
}

TEST(bytes_within_columns, ends_where_the_next_character_would_not_fit) {
  // The answer falls between characters. With 3 columns for two wide characters, the first takes 2
  // and the second would make 4, so the cut comes after 3 bytes. A mark of no width still fits
  // when the columns are used up: "ae\xcc\x81x" at 2 columns keeps the accent and gives 4 bytes.
  const struct {
    const char* name;
    std::string text;
    std::size_t columns;
    std::size_t bytes;
  } cases[] = {
      {"all_fits", "abc", 10, 3},
      {"exactly", "abc", 3, 3},
      {"ascii_cut", "abcdef", 4, 4},
      {"empty", "", 5, 0},
      {"no_columns", "abc", 0, 0},
      {"wide_character_not_halved", "\xe6\x97\xa5\xe6\x9c\xac", 3, 3},
      {"wide_characters_fit", "\xe6\x97\xa5\xe6\x9c\xac", 4, 6},
      {"combining_mark_stays_with_its_letter", "ae\xcc\x81x", 2, 4},
      {"invalid_bytes_one_each", "\xff\xfe\xfd", 2, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bytes_within_columns(c.text, c.columns), c.bytes) << c.name;
  }
}

TEST(read_utf8_character, as_strictly_as_rfc_3629_asks) {
  // An invalid or cut character has code point 0 and length 1, so a caller that moves on by length
  // always gets ahead. cut_short means that the text ended while its bytes could still begin a
  // character: "\xe2\x82" is cut short, "\xe2\x82x" is invalid.
  const struct {
    std::string text;
    utf8_status status;
    char32_t code_point;
    std::size_t length;
  } cases[] = {
      {"A", utf8_status::valid, 0x41, 1},
      {"\xc3\xa9", utf8_status::valid, 0xe9, 2},
      {"\xe2\x82\xac", utf8_status::valid, 0x20ac, 3},
      {"\xf0\x9f\x90\x81", utf8_status::valid, 0x1f401, 4},
      {"\xf4\x8f\xbf\xbf", utf8_status::valid, 0x10ffff, 4},
      {"\xef\xbf\xbf", utf8_status::valid, 0xffff, 3},
      {"\x80", utf8_status::invalid, 0, 1},
      {"\xc1\xbf", utf8_status::invalid, 0, 1},
      {"\xe0\x9f\xbf", utf8_status::invalid, 0, 1},
      {"\xed\xbf\xbf", utf8_status::invalid, 0, 1},
      {"\xf0\x8f\xbf\xbf", utf8_status::invalid, 0, 1},
      {"\xf4\x90\x80\x80", utf8_status::invalid, 0, 1},
      {"\xf5\x80\x80\x80", utf8_status::invalid, 0, 1},
      {"\xe2\x82x", utf8_status::invalid, 0, 1},
      {"\xe2\x82", utf8_status::cut_short, 0, 1},
      {"\xf0", utf8_status::cut_short, 0, 1},
  };
  for (const auto& c : cases) {
    const utf8_character character = read_utf8_character(c.text, 0);
    EXPECT_EQ(character.status, c.status) << c.text;
    EXPECT_EQ(character.code_point, c.code_point) << c.text;
    EXPECT_EQ(character.length, c.length) << c.text;
  }
}

// A long line comes in pieces of 511 bytes, which may end inside a
// character.
TEST(utf8_pieces, follow_a_character_from_one_piece_into_the_next) {
  // goes_on tells that the same line continues in the next piece, so a character may be left open
  // at the end of this one.
  struct piece {
    std::string text;
    bool goes_on;
  };
  // An open character is a fault only where the line ends, and a fault is never taken back. "\xe0"
  // that goes on is still good; the "\x80" after it is not, since e0 needs a second byte from a0
  // up, so the answers are true and then false.
  const struct {
    const char* name;
    std::vector<piece> pieces;
    // What each piece's take answers.
    std::vector<bool> answers;
  } cases[] = {
      {"plain_lines", {{"abc", false}, {"caf\xc3\xa9", false}}, {true, true}},
      {"character_across_pieces", {{"ab\xe2", true}, {"\x82\xac", false}}, {true, true}},
      {"four_bytes_over_three_pieces",
       {{"a\xf0\x9f", true}, {"\x90", true}, {"\x81z", false}},
       {true, true, true}},
      {"a_line_that_ends_inside_a_character",
       {{"ab\xe2\x82", false}, {"x", false}},
       {false, false}},
      {"continued_with_a_wrong_byte", {{"ab\xe2\x82", true}, {"x", false}}, {true, false}},
      {"overlong_across_pieces", {{"\xe0", true}, {"\x80\x80", false}}, {true, false}},
      {"broken_stays_broken", {{"\xff", false}, {"fine", false}}, {false, false}},
      {"empty_pieces", {{"", false}, {"", false}}, {true, true}},
  };
  for (const auto& c : cases) {
    // One object takes all the pieces of a case, across line ends too, as it carries both the open
    // character and the fault.
    utf8_pieces pieces;
    std::vector<bool> answers;
    for (const piece& given : c.pieces) {
      answers.push_back(pieces.take(given.text, given.goes_on));
    }
    EXPECT_EQ(answers, c.answers) << c.name;
    EXPECT_EQ(pieces.broken(), !c.answers.back()) << c.name;
  }
}

// A character cut short by the end of the text counts as not valid, which matches a last piece
// that does not go on. An empty text is valid.
bool valid_as_a_whole(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const utf8_character character = read_utf8_character(text, at);
    if (character.status != utf8_status::valid) {
      return false;
    }
    at += character.length;
  }
  return true;
}

// However a text is cut into pieces that go on, it is UTF-8 in pieces just
// when it is as a whole.
TEST(utf8_pieces, agree_with_the_whole_text_however_it_is_cut) {
  // The set favours lead bytes and the limits of what may follow them, such as a0 after e0, so
  // short random texts often come close to being valid.
  static const char bytes[] = {'a',    '\x80', '\xa0', '\xbf', '\xc3', '\xe0',
                               '\xe2', '\xed', '\xf0', '\xf4', '\xff'};
  // A fixed start gives the same texts and cuts in each run, so a failure can be repeated.
  unsigned state = 7;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    // The high bits are used because the low bits of such a generator repeat after a few steps.
    return (state >> 16) & 0x7fff;
  };
  for (int text_number = 0; text_number < 20000; ++text_number) {
    std::string text;
    for (unsigned length = next() % 12; length > 0; --length) {
      text += bytes[next() % sizeof bytes];
    }
    utf8_pieces pieces;
    bool answer = true;
    // The test for at == 0 gives an empty text its one call of take. Its length is then 0 and at
    // does not move, so the break below has to end the loop.
    for (std::size_t at = 0; at < text.size() || at == 0;) {
      const std::size_t length = std::min<std::size_t>(1 + next() % 4, text.size() - at);
      // False for the last piece alone, where an open character becomes a fault.
      const bool goes_on = at + length < text.size();
      answer = pieces.take(std::string_view(text).substr(at, length), goes_on);
      at += length;
      if (length == 0) {
        break;
      }
    }
    // The last answer is enough, since a fault in an earlier piece stays.
    ASSERT_EQ(answer, valid_as_a_whole(text)) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace dirbake
