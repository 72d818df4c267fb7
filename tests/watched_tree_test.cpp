// The folders a watch keeps compiled: opened again from the named folder
// down, each step checked, so that a folder moved away is not reached
// where it went; dropped with all below; and put in the order a walk finds
// them.
#include "site/watch/watched_tree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace dirbake {
namespace {

namespace fs = std::filesystem;

// A fresh folder, removed with what it holds when the object goes.
class scratch_folder {
 public:
  scratch_folder() {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = (fs::temp_directory_path() / ("dirbake-tree-test-" + std::to_string(stamp))).string();
    fs::create_directories(path_);
  }
  ~scratch_folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;

  std::string at(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

folder_identity identity_at(const std::string& path) {
  return identity_of(folder_handle::open_named(path));
}

// A tree of site, site/a and site/a/b, as a watch takes them in.
struct taken_site {
  explicit taken_site(const scratch_folder& scratch) {
    fs::create_directories(scratch.at("site/a/b"));
    const folder_handle site_folder = folder_handle::open_named(scratch.at("site"));
    top = folders.add_top(site_folder, scratch.at("site"));
    site = identity_of(site_folder);
    a = identity_at(scratch.at("site/a"));
    b = identity_at(scratch.at("site/a/b"));
    folders.add(site, top, std::nullopt, "", "site");
    folders.add(a, top, site, "a", "site/a");
    folders.add(b, top, a, "b", "site/a/b");
  }

  watched_tree folders;
  std::size_t top = 0;
  folder_identity site;
  folder_identity a;
  folder_identity b;
};

TEST(watched_tree, reopens_a_folder_from_the_named_one_down) {
  const scratch_folder scratch;
  taken_site taken(scratch);
  const folder_handle opened = taken.folders.reopen(taken.b);
  ASSERT_TRUE(opened.is_open());
  EXPECT_EQ(identity_of(opened), taken.b);
  EXPECT_TRUE(taken.folders.reopen(taken.site).is_open());
}

TEST(watched_tree, does_not_reach_a_folder_moved_away_nor_one_in_its_place) {
  const scratch_folder scratch;
  taken_site taken(scratch);
  fs::rename(scratch.at("site/a"), scratch.at("elsewhere"));
  EXPECT_FALSE(taken.folders.reopen(taken.b).is_open()) << "moved away";
  fs::create_directories(scratch.at("site/a/b"));
  EXPECT_FALSE(taken.folders.reopen(taken.b).is_open()) << "others of the same names";
  EXPECT_FALSE(taken.folders.reopen(taken.a).is_open()) << "another of the same name";
  fs::remove_all(scratch.at("site/a"));
  fs::rename(scratch.at("elsewhere"), scratch.at("site/a"));
  EXPECT_TRUE(taken.folders.reopen(taken.b).is_open()) << "back where it was";
}

TEST(watched_tree, does_not_reach_a_named_folder_that_was_replaced) {
  const scratch_folder scratch;
  taken_site taken(scratch);
  fs::rename(scratch.at("site"), scratch.at("old-site"));
  fs::create_directories(scratch.at("site/a/b"));
  EXPECT_FALSE(taken.folders.reopen(taken.site).is_open());
  EXPECT_FALSE(taken.folders.reopen(taken.b).is_open());
}

TEST(watched_tree, drops_a_folder_with_all_below_it) {
  const scratch_folder scratch;
  taken_site taken(scratch);
  watched_folder* a = taken.folders.find(taken.a);
  ASSERT_NE(a, nullptr);
  taken.folders.set_watch(*a, 4);
  taken.folders.set_watch(*taken.folders.find(taken.b), 5);
  const std::vector<watched_folder> dropped = taken.folders.drop(taken.a);
  ASSERT_EQ(dropped.size(), 2u);
  EXPECT_EQ(dropped[0].watch + dropped[1].watch, 9);
  EXPECT_EQ(taken.folders.find(taken.a), nullptr);
  EXPECT_EQ(taken.folders.find(taken.b), nullptr);
  EXPECT_EQ(taken.folders.find_watch(5), nullptr);
  EXPECT_EQ(taken.folders.child(taken.site, "a"), nullptr);
  EXPECT_TRUE(taken.folders.has_tops());
  EXPECT_EQ(taken.folders.all(), std::vector<folder_identity>{taken.site});
}

TEST(watched_tree, a_dropped_named_folder_is_watched_no_more) {
  const scratch_folder scratch;
  taken_site taken(scratch);
  EXPECT_EQ(taken.folders.drop(taken.site).size(), 3u);
  EXPECT_FALSE(taken.folders.has_tops());
  EXPECT_FALSE(taken.folders.top_is_watched(taken.top));
  EXPECT_EQ(taken.folders.all(), std::vector<folder_identity>{});
}

TEST(watched_tree, watches_lead_to_their_folders_until_forgotten) {
  const scratch_folder scratch;
  taken_site taken(scratch);
  taken.folders.set_watch(*taken.folders.find(taken.a), 4);
  ASSERT_NE(taken.folders.find_watch(4), nullptr);
  EXPECT_EQ(taken.folders.find_watch(4)->identity, taken.a);
  taken.folders.set_watch(*taken.folders.find(taken.a), 6);
  EXPECT_EQ(taken.folders.find_watch(4), nullptr);
  EXPECT_EQ(taken.folders.find_watch(6)->identity, taken.a);
  taken.folders.forget_watches();
  EXPECT_EQ(taken.folders.find_watch(6), nullptr);
  EXPECT_EQ(taken.folders.find(taken.a)->watch, -1);
}

// Byte order, as the walk sorts names: "Zed" before "a", and "a" with all
// below it before "a-b", though "-" sorts before "/".
TEST(watched_tree, sorts_folders_as_a_walk_finds_them) {
  const scratch_folder scratch;
  fs::create_directories(scratch.at("first"));
  fs::create_directories(scratch.at("second"));
  watched_tree folders;
  const folder_handle first_folder = folder_handle::open_named(scratch.at("first"));
  const folder_handle second_folder = folder_handle::open_named(scratch.at("second"));
  // Named in this order: the second before the first.
  const std::size_t second_top = folders.add_top(second_folder, "second");
  const std::size_t first_top = folders.add_top(first_folder, "first");
  const folder_identity second = identity_of(second_folder);
  const folder_identity first = identity_of(first_folder);
  const folder_identity zed = {0, 1};
  const folder_identity a = {0, 2};
  const folder_identity a_c = {0, 3};
  const folder_identity a_dash_b = {0, 4};
  const folder_identity in_first = {0, 5};
  folders.add(second, second_top, std::nullopt, "", "second");
  folders.add(first, first_top, std::nullopt, "", "first");
  folders.add(a_dash_b, second_top, second, "a-b", "second/a-b");
  folders.add(a, second_top, second, "a", "second/a");
  folders.add(a_c, second_top, a, "c", "second/a/c");
  folders.add(zed, second_top, second, "Zed", "second/Zed");
  folders.add(in_first, first_top, first, "x", "first/x");

  std::vector<folder_identity> due = {in_first, a_dash_b, first, a_c, zed, a, second};
  folders.sort_in_walk_order(due);
  EXPECT_EQ(due, (std::vector<folder_identity>{second, zed, a, a_c, a_dash_b, first, in_first}));
}

}  // namespace
}  // namespace dirbake
