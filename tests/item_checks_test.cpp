// The checks of an item as it is written: a selector carried over from an
// earlier item, the lines servers misread as a gophermap, and the bounded
// memory of display strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/display_strings.h"
#include "check/menu_check.h"
#include "test_support.h"

namespace dirbake {
namespace {

// The findings of one kind, as "LINE: TEXT".
std::vector<std::string> findings_of_kind(const std::string& menu, finding_kind kind) {
  string_source source(menu);
  testing::string_sink cache;
  const check_report report = check_menu(source, cache);
  std::vector<std::string> found;
  for (const finding& each : report.findings) {
    if (each.kind == kind) {
      EXPECT_EQ(each.level, severity::warning);
      found.push_back(std::to_string(each.line) + ": " + each.text);
    }
  }
  return found;
}

struct item_case {
  const char* name;
  std::string menu;
  std::vector<std::string> findings;
};

void expect_findings(const item_case& c, finding_kind kind) {
  EXPECT_EQ(findings_of_kind(c.menu, kind), c.findings) << c.name << ":\n" << c.menu;
}

std::string carried(const char* name, const char* selector, int line) {
  return std::string("the item \"") + name +
         "\" has no path line of its own and takes the selector \"" + selector + "\" from line " +
         std::to_string(line) + "; add a path line after its name";
}

TEST(item_checks, find_a_selector_carried_over_from_an_earlier_item) {
  const item_case cases[] = {
      {"each_item_has_its_own", "host h\nname=A\ntype=0\npath=/a\nname=B\ntype=0\npath=/b\n", {}},
      {"from_the_item_before",
       "host h\nname=About\ntype=0\npath=/about.txt\nname=Docs\ntype=0\n",
       {"5: " + carried("Docs", "/about.txt", 4)}},
      {"one_path_line_carried_twice",
       "host h\nname=A\npath=/a\nname=B\ntype=0\nname=C\ntype=0\n",
       {"4: " + carried("B", "/a", 3), "6: " + carried("C", "/a", 3)}},
      // A path line before the first name line sets a default.
      {"default_above_the_first_name",
       "host h\npath=/welcome.txt\nname=A\ntype=0\nname=B\ntype=0\n",
       {}},
      // After an information line no item is open: the path line is a
      // default for the items below it, not an earlier item's.
      {"default_after_an_information_line",
       "host h\nname=A\ntype=0\npath=/a\n: text\npath=/b\nname=B\ntype=0\n",
       {}},
      {"empty_selector_carried",
       "host h\nname=Top\npath=\nname=B\ntype=1\n",
       {"4: " + carried("B", "", 3)}},
      {"last_item_of_the_menu",
       "host h\nname=A\ntype=0\npath=/a\nname=B\r\ntype=0\r\n",
       {"5: " + carried("B", "/a", 4)}},
      {"shown_escaped",
       "host h\nname=A\ntype=0\npath=/\x1b[2J\nname=B\ntype=0\n",
       {"5: " + carried("B", "/\\x1b[2J", 4)}},
      // No client follows the selector of an information text or an error.
      {"not_for_information_or_error_items",
       "host h\nname=A\ntype=0\npath=/a\nname=Note\ntype=i\nname=Oops\ntype=3\n",
       {}},
  };
  for (const item_case& c : cases) {
    expect_findings(c, finding_kind::selector_carried_over);
  }
}

std::string empty_selector(const char* name) {
  return std::string("the item \"") + name +
         "\" has an empty selector, which pygopherd reads as the item's name; for the top of "
         "this server or another, write \"type 1\" and \"path /\"";
}

TEST(item_checks, find_an_empty_selector) {
  const item_case cases[] = {
      {"empty_path_line", "host h\nname=Back\npath=\n", {"2: " + empty_selector("Back")}},
      {"no_path_line_at_all", "host h\nname=A\ntype=0\n", {"2: " + empty_selector("A")}},
      {"the_top_written_as_a_slash", "host h\nname=Top\ntype=1\npath=/\n", {}},
      {"another_hosts_top",
       "name=Elsewhere\npath=\nhost=gopher.example.org\n",
       {"1: " + empty_selector("Elsewhere")}},
      {"information_item", "host h\nname=Note\ntype=i\n", {}},
      {"error_item", "host h\nname=Oops\ntype=3\n", {}},
  };
  for (const item_case& c : cases) {
    expect_findings(c, finding_kind::empty_selector);
  }
}

std::string typed_start(const char* name, const char* type, char start, const char* taken_for) {
  return std::string("the item \"") + name + "\" has the type \"" + type +
         "\", so its cache line starts with \"" + start + "\", which gophernicus takes for " +
         taken_for + "; give it another type with a type line after its name";
}

std::string untyped_start(const char* name, char start, const char* taken_for) {
  return std::string("the item \"") + name +
         "\" has no type, so its cache line starts with the \"" + start +
         "\" of its name, which gophernicus takes for " + taken_for +
         "; add a type line after its name";
}

TEST(item_checks, find_a_line_gophernicus_reads_as_its_own_directive) {
  std::vector<item_case> cases = {
      {"comment_type",
       "host h\nname=News\ntype=#\npath=/news\n",
       {"2: " + typed_start("News", "#", '#', "a comment")}},
      {"end_of_menu_name",
       "host h\npath=/plan\nname=.plan\n",
       {"3: " + untyped_start(".plan", '.', "the end of the menu")}},
      {"two_character_type",
       "host h\nname=Odd\ntype=*x\npath=/odd\n",
       {"2: " + typed_start("Odd", "*x", '*', "one of its own directives")}},
      {"type_from_the_selector",
       "host h\nname=Home\npath=~user/\n",
       {"2: " + typed_start("Home", "~", '~', "one of its own directives")}},
      {"plain_items", "host h\nname=#1 hit\ntype=0\npath=/hit\nname=A\ntype=i\n", {}},
      {"information_text", ": # not an item\n", {}},
  };
  // No value starts with "=", which the split takes for a separator.
  for (const char start : std::string("!-:*~%")) {
    const std::string name = std::string(1, start) + " Stars";
    const std::string menu = "host h\npath=/stars\nname=" + name + "\n";
    cases.push_back({"directive_name",
                     menu,
                     {"3: " + untyped_start(name.c_str(), start, "one of its own directives")}});
  }
  for (const item_case& c : cases) {
    expect_findings(c, finding_kind::server_directive);
  }
}

// The memory of display strings stops growing at its bound, says so once,
// and still finds a repeat of one it holds.
TEST(item_checks, remember_a_bounded_number_of_display_strings) {
  const std::size_t capacity = display_string_memory::capacity;
  std::string menu = "host h\n";
  for (std::size_t item = 1; item <= capacity + 2; ++item) {
    menu += "name=Item " + std::to_string(item) + "\ntype=0\npath=/" + std::to_string(item) + "\n";
  }
  const auto name_line = [](std::size_t item) { return std::to_string(2 + 3 * (item - 1)); };
  menu += "name=Item 1\ntype=0\npath=/again\n";
  menu += "name=Item " + std::to_string(capacity + 1) + "\ntype=0\npath=/again\n";

  EXPECT_EQ(findings_of_kind(menu, finding_kind::display_strings_not_all_remembered),
            std::vector<std::string>{
                name_line(capacity + 1) +
                ": the menu has more than 10000 different display strings, and from this one "
                "on only the first 10000 are checked for being used again"});
  EXPECT_EQ(findings_of_kind(menu, finding_kind::display_string_used_again),
            std::vector<std::string>{
                name_line(capacity + 3) +
                ": the display string \"Item 1\" is used again, after the item on line 2; give "
                "each item a name of its own"});
}

TEST(display_string_memory, recalls_the_earlier_line_until_it_is_full) {
  display_string_memory memory;
  EXPECT_EQ(memory.remember("Back", 2).earlier_line, 0);
  EXPECT_EQ(memory.remember("Back", 5).earlier_line, 2);
  EXPECT_EQ(memory.remember("back", 8).earlier_line, 0) << "display strings differ in case";
  for (std::size_t item = 3; item <= display_string_memory::capacity; ++item) {
    ASSERT_FALSE(memory.remember(std::to_string(item), 10).first_left_out);
  }
  const display_string_memory::recall first = memory.remember("one too many", 20);
  EXPECT_TRUE(first.first_left_out);
  EXPECT_EQ(first.earlier_line, 0);
  EXPECT_FALSE(memory.remember("two too many", 21).first_left_out) << "said once";
  EXPECT_EQ(memory.remember("one too many", 22).earlier_line, 0) << "not remembered";
  EXPECT_EQ(memory.remember("Back", 23).earlier_line, 2);
}

// Strings that agree in part, or in all but length, are told apart, and a
// string longer than the memory's blocks is kept whole.
TEST(display_string_memory, tells_apart_strings_that_differ_anywhere) {
  display_string_memory memory;
  const std::string long_name(40000, 'n');
  const struct {
    std::string text;
    long long line;
  } strings[] = {{"", 1},        {"Back", 2},          {"Back ", 3},         {"Bac", 4},
                 {long_name, 5}, {long_name + "x", 6}, {"x" + long_name, 7}, {"Back\t", 8}};
  for (const auto& string : strings) {
    EXPECT_EQ(memory.remember(string.text, string.line).earlier_line, 0) << string.line;
  }
  for (const auto& string : strings) {
    EXPECT_EQ(memory.remember(string.text, 100 + string.line).earlier_line, string.line)
        << string.line;
  }
}

// The strings' bytes have 16 MiB of room, far more than 10,000 names of 128
// bytes take: strings beyond it are neither kept nor found again, and the
// ones kept stay found.
TEST(display_string_memory, passes_over_strings_beyond_its_room) {
  display_string_memory memory;
  // Four blocks of 16 KiB each.
  const auto string_of = [](int number) {
    return std::to_string(number) + std::string(60000, 's');
  };
  for (int number = 1; number <= 300; ++number) {
    ASSERT_EQ(memory.remember(string_of(number), number).earlier_line, 0) << number;
  }
  EXPECT_EQ(memory.remember(string_of(1), 400).earlier_line, 1);
  EXPECT_EQ(memory.remember(string_of(256), 400).earlier_line, 256);
  EXPECT_EQ(memory.remember(string_of(257), 400).earlier_line, 0) << "beyond the room";
  EXPECT_EQ(memory.remember("Back", 401).earlier_line, 0);
  EXPECT_EQ(memory.remember("Back", 402).earlier_line, 0) << "beyond the room too";
  EXPECT_FALSE(memory.remember("Back", 403).first_left_out) << "not for want of places";
}

}  // namespace
}  // namespace dirbake
