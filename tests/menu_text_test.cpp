/*
 * Checks how menu_reader and read_menu_line cut the bytes of a menu into pieces of text. Each test
 * feeds a test_source that hands out its text in chunks of a chosen size and then ends or fails,
 * and most collect the result through read_all. The listed cases give the expected pieces by hand,
 * while the large random menu is compared with a simple byte-by-byte model of the same rules. The
 * last tests call the reader again after it has stopped, since both an end and a failure must
 * last.
 */
#include "menu_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace dirbake {
namespace {

using testing::test_source;

// The pieces are copies, because the view that read_menu_line fills is reused for every call. The
// status is the one that stopped the reading, so after read_all it is never read_status::piece.
struct read_outcome {
  std::vector<std::string> pieces;
  read_status last = read_status::end_of_file;
};

read_outcome read_all(byte_source& source) {
  menu_reader reader(source);
  read_outcome outcome;
  std::string_view piece;
  // The status is stored before it is compared, which keeps the one that ends the loop. Text of a
  // piece cut off by a failed read is not added, as no piece is reported for it.
  while ((outcome.last = read_menu_line(reader, piece)) == read_status::piece) {
    outcome.pieces.emplace_back(piece);
  }
  return outcome;
}

std::string repeated(char byte, std::size_t count) {
  return std::string(count, byte);
}

struct piece_case {
  const char* name;
  std::string menu;
  std::vector<std::string> pieces;
};

std::ostream& operator<<(std::ostream& out, const piece_case& c) {
  return out << c.name;
}

class piece_test : public ::testing::TestWithParam<piece_case> {};

// Every case is read whole, and again a byte at a time and in odd chunks, so
// that the piece logic holds wherever a read happens to end.
TEST_P(piece_test, delivers_the_pieces_whatever_the_read_sizes) {
  const piece_case& c = GetParam();
  // The first size is larger than any menu listed here, so the whole text comes at once. 510 is
  // one less than a full piece, so a read ends just before the byte that would fill it.
  for (std::size_t chunk :
       {std::size_t{1} << 20, std::size_t{1}, std::size_t{7}, std::size_t{510}}) {
    test_source source(c.menu, chunk);
    const read_outcome outcome = read_all(source);
    EXPECT_EQ(outcome.pieces, c.pieces) << "read in chunks of " << chunk;
    EXPECT_EQ(outcome.last, read_status::end_of_file);
  }
}

// These two lie on either side of the limit. 510 bytes and a line feed are one piece; 511 bytes
// fill a piece, which is delivered before the line feed is seen, so the line feed then ends a
// second, blank one.
const std::string a510 = repeated('a', 510);
const std::string a511 = repeated('a', 511);

// Long lines are cut every 511 bytes: 1100 gives 511, 511 and 78. Carriage returns are dropped
// before counting, so 300 and 210 letters with two between them make one piece of 510. A NUL hides
// the rest of its piece but still counts: with 510 letters after it the piece is full, and the
// next letter starts another. Menus with a NUL inside need the explicit length, or the string
// would stop there. A letter from a to f right after \x1a would be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    text_layer, piece_test,
    ::testing::Values(
        piece_case{"empty_file", "", {}}, piece_case{"lf_line_ends", "one\ntwo\n", {"one", "two"}},
        piece_case{"crlf_line_ends", "one\r\ntwo\r\n", {"one", "two"}},
        piece_case{"cr_inside_a_line_vanishes", "o\rne\r\r\n", {"one"}},
        piece_case{"blank_lines_are_pieces", "\n\r\n\n", {"", "", ""}},
        piece_case{"last_line_without_line_feed", "one\ntwo", {"one", "two"}},
        piece_case{"trailing_blanks_stay", "one \t\n", {"one \t"}},
        piece_case{"carriage_returns_alone_at_the_end", "one\n\r\r", {"one"}},
        piece_case{"control_z_ends_the_file", "one\n\x1atwo\n", {"one"}},
        piece_case{
            "control_z_after_text_ends_a_last_piece", "one\ntw\x1ao\nthree\n", {"one", "tw"}},
        piece_case{"control_z_first", "\x1aone\n", {}},
        piece_case{"nul_ends_the_text_of_its_piece", std::string("on\0e\ntwo\n", 9), {"on", "two"}},
        piece_case{"nul_first", std::string("\0abc\n", 5), {""}},
        piece_case{"line_of_510", a510 + "\n", {a510}},
        piece_case{"line_of_511_gives_a_blank_piece", a511 + "\nnext\n", {a511, "", "next"}},
        piece_case{"line_of_512", a511 + "b\n", {a511, "b"}},
        piece_case{
            "line_of_600", repeated('c', 600) + "\n", {repeated('c', 511), repeated('c', 89)}},
        piece_case{"line_of_1100_without_line_feed",
                   repeated('d', 1100),
                   {repeated('d', 511), repeated('d', 511), repeated('d', 78)}},
        piece_case{"carriage_returns_do_not_count",
                   repeated('e', 300) + "\r\r" + repeated('e', 210) + "\r\n",
                   {repeated('e', 510)}},
        piece_case{"nul_counts_towards_the_capacity",
                   std::string(1, '\0') + repeated('f', 510) + "g\n",
                   {"", "g"}}),
    [](const ::testing::TestParamInfo<piece_case>& info) { return std::string(info.param.name); });

// The text layer done the plain way, one byte at a time, as the reader's
// fast paths must agree with it.
std::vector<std::string> pieces_the_plain_way(const std::string& menu) {
  std::vector<std::string> pieces;
  std::string piece;
  bool pending = false;
  const auto deliver = [&] {
    // Without a NUL, find gives npos and substr takes the whole piece.
    pieces.push_back(piece.substr(0, piece.find('\0')));
    piece.clear();
    pending = false;
  };
  for (char byte : menu) {
    // Leaves the loop but not the function, so text before the control-Z is still delivered as a
    // last piece.
    if (byte == '\x1a') {
      break;
    }
    if (byte == '\r') {
      continue;
    }
    if (byte == '\n') {
      deliver();
      continue;
    }
    piece += byte;
    // Set only for a byte that is kept, so carriage returns alone at the end make no piece.
    pending = true;
    // Tested right after the byte is added, not when the next one comes; this is what yields the
    // blank piece after a line of exactly 511.
    if (piece.size() == line_piece_capacity) {
      deliver();
    }
  }
  if (pending) {
    deliver();
  }
  return pieces;
}

// Megabytes of lines of every length, with LF, CR LF, lone CRs and NULs,
// so that pieces start and end everywhere around the reader's blocks.
TEST(read_menu_line, agrees_with_the_plain_way_across_large_blocks) {
  std::string menu;
  unsigned state = 7;
  const auto next = [&state] {
    // A fixed seed and wrapping unsigned arithmetic give the same menu on every run. The upper
    // bits are used because the low bits of such a generator repeat after few steps.
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7fff;
  };
  while (menu.size() < 3 * 1024 * 1024) {
    // About one line in eight may reach 1299 bytes, enough for three pieces; the others stay below
    // 70.
    const unsigned length = next() % 8 == 0 ? next() % 1300 : next() % 70;
    for (unsigned i = 0; i < length; ++i) {
      const unsigned pick = next() % 200;
      // No control-Z is ever picked, since it would end the menu there and leave the rest
      // untested.
      menu += pick == 0 ? '\r' : pick == 1 ? '\0' : static_cast<char>('a' + pick % 26);
    }
    menu += next() % 3 == 0 ? "\r\n" : "\n";
  }
  const std::vector<std::string> expected = pieces_the_plain_way(menu);
  // The first size, 4 MiB, exceeds the whole menu. 4093 is odd, so the ends of its reads drift
  // against blocks sized by powers of two, while 65536 keeps in step with them.
  for (std::size_t chunk : {std::size_t{1} << 22, std::size_t{4093}, std::size_t{65536}}) {
    test_source source(menu, chunk);
    const read_outcome outcome = read_all(source);
    EXPECT_EQ(outcome.last, read_status::end_of_file);
    // Must stop the test on a mismatch, as the loop below indexes both lists by the expected size.
    ASSERT_EQ(outcome.pieces.size(), expected.size()) << "read in chunks of " << chunk;
    for (std::size_t index = 0; index < expected.size(); ++index) {
      ASSERT_EQ(outcome.pieces[index], expected[index])
          << "piece " << index << ", chunks of " << chunk;
    }
  }
}

TEST(read_menu_line, stays_at_the_end_after_control_z) {
  test_source source("one\x1a\ntwo\n");
  menu_reader reader(source);
  std::string_view piece;
  ASSERT_EQ(read_menu_line(reader, piece), read_status::piece);
  EXPECT_EQ(piece, "one");
  EXPECT_EQ(read_menu_line(reader, piece), read_status::end_of_file);
  EXPECT_EQ(read_menu_line(reader, piece), read_status::end_of_file);
}

TEST(read_menu_line, reports_a_failed_read_and_never_takes_it_for_the_end) {
  const struct {
    // With "one\ntw" the unfinished "tw" must not be delivered: had the source ended there instead
    // of failing, it would have been a proper last piece.
    const char* before_failure;
    std::vector<std::string> pieces;
  } cases[] = {{"", {}}, {"one\n", {"one"}}, {"one\ntw", {"one"}}};
  for (const auto& c : cases) {
    test_source source(c.before_failure, 2, test_source::then::fail);
    const read_outcome outcome = read_all(source);
    EXPECT_EQ(outcome.last, read_status::read_error) << '"' << c.before_failure << '"';
    EXPECT_EQ(outcome.pieces, c.pieces) << '"' << c.before_failure << '"';
  }
}

TEST(read_menu_line, takes_no_failed_read_after_control_z_for_the_menus) {
  // With chunks of 4 the first read ends just before the control-Z, with 64 it brings in
  // everything, and with 1 the control-Z comes alone, so a reader that went on past it would run
  // into the failure.
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{4}, std::size_t{64}}) {
    test_source source("one\n\x1atwo\n", chunk, test_source::then::fail);
    menu_reader reader(source);
    std::string_view piece;
    ASSERT_EQ(read_menu_line(reader, piece), read_status::piece);
    EXPECT_EQ(read_menu_line(reader, piece), read_status::end_of_file) << "chunks of " << chunk;
    EXPECT_EQ(read_menu_line(reader, piece), read_status::end_of_file) << "chunks of " << chunk;
  }
}

// Asking again must not turn the error into an end of file, or a caller that retries would take a
// broken menu for a complete one.
TEST(read_menu_line, keeps_failing_after_a_failed_read) {
  test_source source("", 1, test_source::then::fail);
  menu_reader reader(source);
  std::string_view piece;
  EXPECT_EQ(read_menu_line(reader, piece), read_status::read_error);
  EXPECT_EQ(read_menu_line(reader, piece), read_status::read_error);
}

}  // namespace
}  // namespace dirbake
