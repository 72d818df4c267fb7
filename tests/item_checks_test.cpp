// The checks of an item as it is written: the bounded memory of display
// strings.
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

}  // namespace
}  // namespace dirbake
