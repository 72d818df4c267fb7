// The table of a walk's folder paths, each its parent's number and its own
// name: the text each makes, the folders it keeps, and those it lets go of
// as the walk leaves them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "site/run/folder_path.h"

namespace dirbake {
namespace {

TEST(folder_paths, join_the_names_below_the_top_as_the_walk_does) {
  struct joined_case {
    const char* top;
    std::vector<std::string> names;
    const char* text;
  };
  const joined_case cases[] = {
      {"site", {}, "site"},
      {"site", {"a"}, "site/a"},
      {"site", {"a", "b", "c"}, "site/a/b/c"},
      {"site/", {"a", "b"}, "site/a/b"},
      {"/", {"srv", "gopher"}, "/srv/gopher"},
      {".", {"sub"}, "./sub"},
      {"", {"sub", "deeper"}, "sub/deeper"},
  };
  for (const joined_case& c : cases) {
    folder_paths table;
    folder_path path = table.add_top(c.top);
    for (const std::string& name : c.names) {
      path = table.add_below(path, name);
    }
    EXPECT_EQ(path.text(), c.text) << c.text;
  }
  EXPECT_TRUE(folder_path().empty());
  EXPECT_EQ(folder_path().text(), "");
}

// A walk of site/a/b, site/a/c, site/d and then of other: the folders kept
// stay, with those above them, and the rest go as the walk leaves them.
TEST(folder_paths, keep_what_is_to_be_printed_and_let_go_of_the_rest) {
  folder_paths table;
  const folder_path site = table.add_top("site");
  const folder_path a = table.add_below(site, "a");
  const folder_path b = table.add_below(a, "b");
  table.keep(b);
  const folder_path c = table.add_below(a, "c");
  const folder_path deep = table.add_below(c, "deep");
  EXPECT_EQ(deep.text(), "site/a/c/deep");
  EXPECT_EQ(table.size(), 5U);
  // Leaving c, which holds nothing kept, lets go of it and of what is below.
  const folder_path d = table.add_below(site, "d");
  EXPECT_EQ(table.size(), 4U);
  EXPECT_EQ(d.text(), "site/d");
  const folder_path other = table.add_top("other");
  EXPECT_EQ(table.size(), 4U);
  EXPECT_EQ(other.text(), "other");
  EXPECT_EQ(b.text(), "site/a/b");
  EXPECT_EQ(table.add_below(other, "e").text(), "other/e");
}

// A chain thousands of folders deep is held as one name a folder.
TEST(folder_paths, hold_each_name_once_however_deep) {
  folder_paths table;
  folder_path path = table.add_top("top");
  std::string expected = "top";
  for (int level = 0; level < 3000; ++level) {
    const std::string name = std::to_string(level) + std::string(250, 'x');
    path = table.add_below(path, name);
    expected += "/" + name;
  }
  table.keep(path);
  EXPECT_EQ(table.size(), 3001U);
  EXPECT_EQ(path.text(), expected);
}

}  // namespace
}  // namespace dirbake
