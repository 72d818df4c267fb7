// The line diff on texts in memory: the hunks diff -u prints, their
// numbers and context, the lines it slides a change to where two shortest
// differences exist, lines missing their line feed, and a search cut short,
// which must still give a true difference. Where GNU diff is installed,
// random texts are compared with what it prints.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "site/run/line_diff.h"

namespace {

using dirbake::diff_headers;
using dirbake::lines_of;
using dirbake::text_comparison;

const diff_headers headers = {"old", "new"};

std::string unified(const std::string& old_text, const std::string& new_text,
                    std::size_t lines_before = 0) {
  return text_comparison(old_text, new_text).unified(headers, lines_before);
}

TEST(lines_of, keep_their_line_feeds_and_an_unfinished_last_line) {
  EXPECT_EQ(lines_of(""), std::vector<std::string_view>{});
  EXPECT_EQ(lines_of("a\n"), std::vector<std::string_view>{"a\n"});
  EXPECT_EQ(lines_of("a\r\n\nb"), (std::vector<std::string_view>{"a\r\n", "\n", "b"}));
}

struct diff_case {
  const char* name;
  std::string old_text;
  std::string new_text;
  std::string diff;
  std::size_t added;
  std::size_t removed;
};

std::ostream& operator<<(std::ostream& out, const diff_case& c) {
  return out << c.name;
}

// Lines "1" to "N", one a line.
std::string counted_lines(int from, int to) {
  std::string text;
  for (int line = from; line <= to; ++line) {
    text += std::to_string(line) + "\n";
  }
  return text;
}

const diff_case diff_cases[] = {
    {"the_same_texts", "a\nb\n", "a\nb\n", "", 0, 0},
    {"both_empty", "", "", "", 0, 0},
    {"from_nothing", "", "a\nb\n", "--- old\n+++ new\n@@ -0,0 +1,2 @@\n+a\n+b\n", 2, 0},
    {"to_nothing", "a\n", "", "--- old\n+++ new\n@@ -1 +0,0 @@\n-a\n", 0, 1},
    {"a_line_changed_in_the_middle", counted_lines(1, 10),
     counted_lines(1, 4) + "five\n" + counted_lines(6, 10),
     "--- old\n+++ new\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n", 1, 1},
    {"a_line_added_at_the_end", "a\nb\n", "a\nb\nc\n",
     "--- old\n+++ new\n@@ -1,2 +1,3 @@\n a\n b\n+c\n", 1, 0},
    {"a_line_removed_at_the_start", counted_lines(1, 6), counted_lines(2, 6),
     "--- old\n+++ new\n@@ -1,4 +1,3 @@\n-1\n 2\n 3\n 4\n", 0, 1},
    // Six unchanged lines between two changes are context for both: one
    // hunk. Seven make two.
    {"changes_six_lines_apart_share_a_hunk", counted_lines(1, 9),
     "one\n" + counted_lines(2, 7) + "eight\n9\n",
     "--- old\n+++ new\n@@ -1,9 +1,9 @@\n-1\n+one\n 2\n 3\n 4\n 5\n 6\n 7\n-8\n+eight\n 9\n", 2, 2},
    {"changes_seven_lines_apart_make_two_hunks", counted_lines(1, 10),
     "one\n" + counted_lines(2, 8) + "nine\n10\n",
     "--- old\n+++ new\n@@ -1,4 +1,4 @@\n-1\n+one\n 2\n 3\n 4\n@@ -6,5 +6,5 @@\n 6\n 7\n 8\n-9\n"
     "+nine\n 10\n",
     2, 2},
    // Of the places a repeated line could have gone in, diff shows the last.
    {"a_repeated_line_added_shows_as_the_last_one", "x\na\na\na\ny\n", "x\na\na\na\na\ny\n",
     "--- old\n+++ new\n@@ -2,4 +2,5 @@\n a\n a\n a\n+a\n y\n", 1, 0},
    {"a_repeated_block_added", "a\nb\nc\nd\n", "a\nb\nc\nd\nc\nd\n",
     "--- old\n+++ new\n@@ -2,3 +2,5 @@\n b\n c\n d\n+c\n+d\n", 2, 0},
    {"the_old_text_ends_without_a_line_feed", "a\nb", "a\nb\n",
     "--- old\n+++ new\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n", 1, 1},
    {"both_end_without_one", "a\nb", "a\nc",
     "--- old\n+++ new\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n\\ No newline "
     "at end of file\n",
     1, 1},
    {"a_cr_is_part_of_its_line", "a\r\nb\r\n", "a\nb\r\n",
     "--- old\n+++ new\n@@ -1,2 +1,2 @@\n-a\r\n+a\n b\r\n", 1, 1},
    {"all_lines_changed", "a\nb\n", "c\nd\n", "--- old\n+++ new\n@@ -1,2 +1,2 @@\n-a\n-b\n+c\n+d\n",
     2, 2},
};

class unified_diff : public ::testing::TestWithParam<diff_case> {};

TEST_P(unified_diff, is_what_diff_u_prints) {
  const diff_case& c = GetParam();
  const text_comparison comparison(c.old_text, c.new_text);
  EXPECT_EQ(comparison.unified(headers), c.diff);
  EXPECT_EQ(comparison.lines_added(), c.added);
  EXPECT_EQ(comparison.lines_removed(), c.removed);
  EXPECT_FALSE(comparison.cut_short());
}

INSTANTIATE_TEST_SUITE_P(table, unified_diff, ::testing::ValuesIn(diff_cases),
                         [](const ::testing::TestParamInfo<diff_case>& info) {
                           return std::string(info.param.name);
                         });

TEST(unified_diff, numbers_its_hunks_after_the_lines_before_the_texts) {
  EXPECT_EQ(unified("a\nb\n", "a\nc\n", 100),
            "--- old\n+++ new\n@@ -101,2 +101,2 @@\n a\n-b\n+c\n");
  EXPECT_EQ(unified("", "a\n", 7), "--- old\n+++ new\n@@ -7,0 +8 @@\n+a\n");
}

TEST(unified_diff, shows_each_line_as_it_is_told) {
  const text_comparison comparison("a\tb\n", "c\n");
  const std::string shown = comparison.unified(
      headers, 0,
      [](std::string& out, std::string_view line) { out += "[" + std::string(line) + "]"; });
  EXPECT_EQ(shown, "--- old\n+++ new\n@@ -1 +1 @@\n-[a\tb]\n+[c]\n");
}

// The new text rebuilt from the old one and the changes.
std::string applied(const std::string& old_text, const std::string& new_text,
                    const text_comparison& comparison) {
  const std::vector<std::string_view> old_lines = lines_of(old_text);
  const std::vector<std::string_view> new_lines = lines_of(new_text);
  std::string rebuilt;
  std::size_t old_line = 0;
  for (const dirbake::line_change& change : comparison.changes()) {
    while (old_line < change.old_first) {
      rebuilt += old_lines[old_line++];
    }
    old_line += change.deleted;
    for (std::size_t line = 0; line < change.inserted; ++line) {
      rebuilt += new_lines[change.new_first + line];
    }
  }
  while (old_line < old_lines.size()) {
    rebuilt += old_lines[old_line++];
  }
  return rebuilt;
}

std::string random_text(std::mt19937& random, int lines, int kinds) {
  std::string text;
  for (int line = 0; line < lines; ++line) {
    text += "line " + std::to_string(random() % kinds) + "\n";
  }
  return text;
}

// Cut short, the rest of the texts is taken as changed: still a true
// difference, only a longer one.
TEST(text_comparison, cut_short_is_still_a_true_difference) {
  std::mt19937 random(7);
  bool any_cut_short = false;
  for (int round = 0; round < 50; ++round) {
    const std::string old_text = random_text(random, 300, 20);
    const std::string new_text = random_text(random, 300, 20);
    const text_comparison full(old_text, new_text);
    const text_comparison cut(old_text, new_text, 2000);
    any_cut_short = any_cut_short || cut.cut_short();
    EXPECT_FALSE(full.cut_short());
    EXPECT_EQ(applied(old_text, new_text, full), new_text);
    EXPECT_EQ(applied(old_text, new_text, cut), new_text);
    EXPECT_GE(cut.lines_added(), full.lines_added());
    EXPECT_EQ(cut.lines_added() - full.lines_added(), cut.lines_removed() - full.lines_removed());
  }
  EXPECT_TRUE(any_cut_short);
}

// Far apart texts of many thousand lines take diff's own way out of a
// search that costs too much, and come to the same hunks.
std::string random_edit(std::mt19937& random, const std::string& text, int edits, int kinds) {
  std::vector<std::string> lines;
  for (std::string_view line : lines_of(text)) {
    lines.emplace_back(line);
  }
  for (int edit = 0; edit < edits; ++edit) {
    const std::size_t at = random() % (lines.size() + 1);
    if (random() % 2 == 0 && at < lines.size()) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
                   "line " + std::to_string(random() % kinds) + "\n");
    }
  }
  std::string edited;
  for (const std::string& line : lines) {
    edited += line;
  }
  return edited;
}

bool gnu_diff_is_there() {
  return std::system("diff --version 2>/dev/null | grep -q GNU") == 0;
}

class scratch_file {
 public:
  explicit scratch_file(const std::string& bytes) {
    char name[] = "/tmp/line_diff_test_XXXXXX";
    const int file = mkstemp(name);
    path_ = name;
    if (file >= 0) {
      written_ = write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
      close(file);
    }
  }
  ~scratch_file() { std::remove(path_.c_str()); }
  scratch_file(const scratch_file&) = delete;
  scratch_file& operator=(const scratch_file&) = delete;
  const std::string& path() const { return path_; }
  bool written() const { return written_; }

 private:
  std::string path_;
  bool written_ = false;
};

std::string gnu_diff(const std::string& old_text, const std::string& new_text) {
  const scratch_file old_file(old_text);
  const scratch_file new_file(new_text);
  const scratch_file out("");
  EXPECT_TRUE(old_file.written() && new_file.written());
  const std::string command = "diff -u --label old --label new '" + old_file.path() + "' '" +
                              new_file.path() + "' > '" + out.path() + "'";
  EXPECT_NE(std::system(command.c_str()) >> 8, 2);
  std::ifstream in(out.path(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lines few enough to repeat often, short lines that are part of longer
// ones, CRs, and texts that end without a line feed: where diff chooses
// between differences of the same length, the same choice is made.
std::string random_lines(std::mt19937& random, int lines, const std::vector<std::string>& kinds) {
  std::string text;
  for (int line = 0; line < lines; ++line) {
    text += kinds[random() % kinds.size()] + "\n";
  }
  return text;
}

TEST(text_comparison, agrees_with_gnu_diff_on_random_texts) {
  if (!gnu_diff_is_there()) {
    GTEST_SKIP() << "GNU diff is not installed";
  }
  std::mt19937 random(2027);
  const std::vector<std::vector<std::string>> alphabets = {
      {"a", "b"}, {"a", "b", "ab", "ba", "", "a\r"}, {"x", "y", "z", "w", "v", "u", "t"}};
  for (int round = 0; round < 300; ++round) {
    const std::vector<std::string>& kinds = alphabets[random() % alphabets.size()];
    std::string old_text = random_lines(random, static_cast<int>(random() % 40), kinds);
    std::string new_text = random() % 3 == 0
                               ? random_lines(random, static_cast<int>(random() % 40), kinds)
                               : random_edit(random, old_text, static_cast<int>(random() % 6), 3);
    if (random() % 6 == 0 && !old_text.empty()) {
      old_text.pop_back();
    }
    if (random() % 6 == 0 && !new_text.empty()) {
      new_text.pop_back();
    }
    SCOPED_TRACE("old:\n" + old_text + "\nnew:\n" + new_text);
    ASSERT_EQ(unified(old_text, new_text), gnu_diff(old_text, new_text));
  }
}

TEST(text_comparison, agrees_with_gnu_diff_where_the_search_costs_too_much) {
  if (!gnu_diff_is_there()) {
    GTEST_SKIP() << "GNU diff is not installed";
  }
  std::mt19937 random(11);
  for (int round = 0; round < 3; ++round) {
    const std::string old_text = random_text(random, 12000, 60);
    const std::string new_text =
        round == 0 ? random_text(random, 12000, 60) : random_edit(random, old_text, 400, 60);
    const text_comparison comparison(old_text, new_text);
    EXPECT_FALSE(comparison.cut_short());
    EXPECT_EQ(comparison.unified(headers), gnu_diff(old_text, new_text)) << "round " << round;
  }
}

}  // namespace
