// A walked folder's path held as its parent's and its own name: the text it
// makes, the names it shares, and a chain too deep to be let go of by
// nested calls.
#include <pthread.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "site/run/folder_path.h"

namespace dirbake {
namespace {

TEST(folder_path, joins_the_names_below_the_top_as_the_walk_does) {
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
    folder_path path = folder_path::of_top(c.top);
    for (const std::string& name : c.names) {
      path = path.below(name);
    }
    EXPECT_EQ(path.text(), c.text) << c.text;
  }
  EXPECT_TRUE(folder_path().empty());
  EXPECT_EQ(folder_path().text(), "");
}

TEST(folder_path, a_path_below_keeps_the_one_above_it) {
  folder_path below;
  {
    const folder_path top = folder_path::of_top("site");
    const folder_path a = top.below("a");
    below = a.below("b");
    EXPECT_EQ(a.below("c").text(), "site/a/c");
  }
  EXPECT_EQ(below.text(), "site/a/b");
}

// Let go of on a thread with a small stack: a chain that took one nested
// call per folder would run out of it.
void* let_go_of_a_deep_chain(void* depth) {
  folder_path path = folder_path::of_top("top");
  for (std::size_t level = 0; level < *static_cast<std::size_t*>(depth); ++level) {
    path = path.below("x");
  }
  path = folder_path();
  return nullptr;
}

TEST(folder_path, a_chain_of_any_depth_is_let_go_of_without_deep_calls) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  std::size_t depth = 200000;
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, let_go_of_a_deep_chain, &depth), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
}

}  // namespace
}  // namespace dirbake
