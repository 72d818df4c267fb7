/*
 * Splits single lines into a key and a value with split_directive and compares them with a table
 * of expected results. Each row becomes a padded_piece and is split into a fresh directive, whose
 * key and value are read only when the split reports that there is one. A last test fills a whole
 * piece with one key.
 */
#include "directive.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace dirbake {
namespace {

struct split_case {
  const char* line;
  // Where this is false the line is blank or a comment, and key and value are not compared.
  bool has_directive;
  std::string key;
  std::string value;
};

class split_test : public ::testing::TestWithParam<split_case> {};

TEST_P(split_test, splits_key_and_value) {
  const split_case& c = GetParam();
  const testing::padded_piece piece(c.line);
  directive result;
  ASSERT_EQ(split_directive(piece, result), c.has_directive) << '"' << c.line << '"';
  if (c.has_directive) {
    EXPECT_EQ(result.key(), c.key) << '"' << c.line << '"';
    EXPECT_EQ(result.value(), c.value) << '"' << c.line << '"';
  }
}

// A key ends at the first blank, tab or '=', and the whole run of these is skipped: "name= = Foo"
// gives "name" and "Foo". Later ones belong to the value, as do blanks at its end. '#' starts a
// comment only as the first character after any indent. Keys are lowered in ASCII alone: in
// "K\xc4Y\xe9@[`{" K and Y change, while the high bytes and the direct neighbours of A to Z and a
// to z stay.
INSTANTIATE_TEST_SUITE_P(
    separators_comments_and_case, split_test,
    ::testing::Values(
        split_case{"name=Foo", true, "name", "Foo"}, split_case{"name Foo", true, "name", "Foo"},
        split_case{"name = Foo", true, "name", "Foo"}, split_case{"NAME==Foo", true, "name", "Foo"},
        split_case{"name\tFoo", true, "name", "Foo"},
        split_case{"name= = Foo", true, "name", "Foo"},
        split_case{"  \tname\t=\t Foo Bar ", true, "name", "Foo Bar "},
        split_case{"name", true, "name", ""}, split_case{"name=  \t", true, "name", ""},
        split_case{"name=Foo # bar", true, "name", "Foo # bar"},
        split_case{"name=#1", true, "name", "#1"},
        split_case{"name=a=b c\td", true, "name", "a=b c\td"},
        split_case{"# comment", false, "", ""}, split_case{" \t # indented comment", false, "", ""},
        split_case{"#name=Foo", false, "", ""}, split_case{"", false, "", ""},
        split_case{" \t ", false, "", ""}, split_case{"Title:Foo", true, "title:foo", ""},
        split_case{"=Foo", true, "", "Foo"}, split_case{": Welcome", true, ":", "Welcome"},
        split_case{":\tWelcome", true, ":", "Welcome"},
        split_case{":=Welcome", true, ":", "Welcome"}, split_case{":", true, ":", ""},
        split_case{"PaTh=/Mixed/CASE", true, "path", "/Mixed/CASE"},
        split_case{"K\xc4Y\xe9@[`{ v", true, "k\xc4y\xe9@[`{", "v"},
        // Keys, separator runs and pieces that end at or cross 16 bytes.
        split_case{"abcdefghijklmno", true, "abcdefghijklmno", ""},
        split_case{"abcdefghijklmnop", true, "abcdefghijklmnop", ""},
        split_case{"abcdefghijklmnopQ=v", true, "abcdefghijklmnopq", "v"},
        split_case{"abcdefghijklmno=v", true, "abcdefghijklmno", "v"},
        split_case{"name=          ", true, "name", ""},
        split_case{"name=           ", true, "name", ""},
        split_case{"name=            v", true, "name", "v"},
        split_case{"name=           v", true, "name", "v"},
        split_case{"name=                    v", true, "name", "v"},
        split_case{"Name", true, "name", ""}, split_case{"n", true, "n", ""},
        split_case{"   abcdefghijklmnopqrstuvwxyZ  v", true, "abcdefghijklmnopqrstuvwxyz", "v"}));

TEST(split_directive, keeps_a_key_as_long_as_the_piece) {
  // The piece holds no separator, so the key takes all of it and the value is empty. Capitals show
  // that lowering reaches the last byte.
  const testing::padded_piece long_key(std::string(line_piece_capacity, 'K'));
  directive result;
  ASSERT_TRUE(split_directive(long_key, result));
  EXPECT_EQ(result.key(), std::string(line_piece_capacity, 'k'));
  EXPECT_EQ(result.value(), "");
}

}  // namespace
}  // namespace dirbake
