/*
 * Runs compile_menu on whole menus held in strings and checks the result, the number of the last
 * line read and the cache. The line number counts pieces of at most 511 characters, so a long line
 * counts more than once. Failing sources and sinks show which outcome is reported when something
 * goes wrong midway.
 */
#include "compiler_run.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace dirbake {
namespace {

using testing::compile_string;
using testing::test_source;

struct count_case {
  const char* name;
  std::string menu;
  long long lines;
};

// The line feed takes up room in a piece. ": " and 509 x fill the 511 characters of the first
// piece, the line feed alone makes a second, and "name=A" is the third. 1100 blanks and a line
// feed split into 511, 511 and 79.
TEST(compile_menu, counts_every_piece_as_a_line) {
  const count_case cases[] = {
      {"empty", "", 0},
      {"comments_and_blanks", "# a\n\n  \t\n   # b\n", 4},
      {"last_line_without_line_feed", "name=A\npath=0/a", 2},
      {"line_of_511_counts_twice", ": " + std::string(509, 'x') + "\nname=A\n", 3},
      {"blank_line_of_1100_counts_three_times", std::string(1100, ' ') + "\n", 3},
      {"past_the_range_of_16_bits", std::string(70000, '\n'), 70000},
  };
  for (const count_case& c : cases) {
    const testing::compiled_menu compiled = compile_string(c.menu);
    EXPECT_EQ(compiled.outcome.result, run_result::compiled) << c.name;
    EXPECT_EQ(compiled.outcome.line_number, c.lines) << c.name;
  }
}

// The key is reported in lower case. Entry A is in the cache because the info line after it
// completed it; it has no path, so no type stands before its name.
TEST(compile_menu, stops_at_the_first_unrecognised_key) {
  const testing::compiled_menu compiled =
      compile_string("name=A\n: info\n\nTiTle = Foo\nname=B\nbogus\n");
  EXPECT_EQ(compiled.outcome.result, run_result::unrecognised_key);
  EXPECT_EQ(compiled.outcome.line_number, 4);
  EXPECT_EQ(compiled.outcome.unrecognised_key.view(), "title");
  // What came before stays; nothing of the pending entry nor of later lines.
  EXPECT_EQ(compiled.cache, "A\t\t\t70\r\niinfo\ti\t\t\r\n");
}

TEST(compile_menu, a_long_comment_continues_as_a_line_of_its_own) {
  const testing::compiled_menu compiled = compile_string("#" + std::string(600, 'x') + "\n");
  EXPECT_EQ(compiled.outcome.result, run_result::unrecognised_key);
  EXPECT_EQ(compiled.outcome.line_number, 2);
  EXPECT_EQ(compiled.outcome.unrecognised_key.view(), std::string(90, 'x'));
}

TEST(compile_menu, reports_an_empty_key) {
  const testing::compiled_menu compiled = compile_string("\n=Foo\n");
  EXPECT_EQ(compiled.outcome.result, run_result::unrecognised_key);
  EXPECT_EQ(compiled.outcome.line_number, 2);
  EXPECT_EQ(compiled.outcome.unrecognised_key.view(), "");
}

TEST(compile_menu, reports_the_line_of_an_unrecognised_key_past_32767) {
  const testing::compiled_menu compiled = compile_string(std::string(40000, '\n') + "wrong\n");
  EXPECT_EQ(compiled.outcome.result, run_result::unrecognised_key);
  EXPECT_EQ(compiled.outcome.line_number, 40001);
}

// The 18 bytes come in reads of 5, 5, 5 and 3 before the failure. The cut-off "na" must not be
// taken for an unrecognised key.
TEST(compile_menu, reports_a_read_error_midway) {
  test_source source("name=A\npath=0/a\nna", 5, test_source::then::fail);
  testing::string_sink sink;
  const run_outcome outcome = compile_menu(source, sink);
  EXPECT_EQ(outcome.result, run_result::read_error);
}

std::string many_entries(int count) {
  std::string menu = "host=gopher.example\n";
  for (int entry = 0; entry < count; ++entry) {
    menu += "name=Entry " + std::to_string(entry) + "\npath=0/file" + std::to_string(entry) + "\n";
  }
  return menu;
}

// The cache would take about 208 KB, so 100000 bytes of room run out midway. The line number is
// still that of the whole menu, 1 + 2 * 5000, as reading goes on after the failed write.
TEST(compile_menu, reports_a_failed_write_at_the_first_and_at_a_later_write) {
  const std::string menu = many_entries(5000);
  for (std::size_t room : {std::size_t{0}, std::size_t{100000}}) {
    test_source source(menu);
    testing::full_sink sink(room);
    const run_outcome outcome = compile_menu(source, sink);
    EXPECT_EQ(outcome.result, run_result::write_error) << room;
    EXPECT_EQ(outcome.line_number, 10001) << room;
  }
}

// The wrong key stands on the very last line, long after the sink has failed, and still decides
// the result.
TEST(compile_menu, reports_an_unrecognised_key_even_after_a_failed_write) {
  const std::string menu = many_entries(5000) + "wrong\n";
  test_source source(menu);
  testing::full_sink sink(0);
  const run_outcome outcome = compile_menu(source, sink);
  EXPECT_EQ(outcome.result, run_result::unrecognised_key);
  EXPECT_EQ(outcome.line_number, 10002);
}

// The host set at the top holds for both items, while port=71 comes after the path of the second
// and changes that one alone. The type before each name is the first character of its path. Key
// and value may be parted by a blank instead of "=", and blanks around "=" are dropped.
TEST(compile_menu, compiles_the_walkthrough) {
  const std::string menu =
      "# Main menu\nhost localhost\n: Welcome\n\nName=About this server\npath=0/about\n"
      "name = Software\npath= 1/soft\nport=71\n";
  const testing::compiled_menu compiled = compile_string(menu);
  EXPECT_EQ(compiled.outcome.result, run_result::compiled);
  EXPECT_EQ(compiled.outcome.line_number, 9);
  EXPECT_EQ(compiled.cache,
            "iWelcome\ti\t\t\r\n"
            "0About this server\t0/about\tlocalhost\t70\r\n"
            "1Software\t1/soft\tlocalhost\t71\r\n");
}

}  // namespace
}  // namespace dirbake
