// The folders a watch keeps compiled: opened again from the named folder
// down, each step checked, so that a folder moved away is not reached
// where it went; dropped with all below; and put in the order a walk finds
// them.
#include "site/watch/watched_tree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace dirbake {
namespace {

namespace fs = std::filesystem;

// A fresh folder, removed with what it holds when the object goes.
class scratch_folder {
 public:
  // The steady clock's tick count goes into the name, so that tests run one after another in a
  // process get folders of their own.
  scratch_folder() {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = (fs::temp_directory_path() / ("dirbake-tree-test-" + std::to_string(stamp))).string();
    fs::create_directories(path_);
  }
  ~scratch_folder() {
    // The overload taking an error code reports a failed removal there; the other would throw, and
    // an exception leaving a destructor ends the process.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // A copy would hold the same path, and the first of the two to go would remove the folder under
  // the other.
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;

  std::string at(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// The name is looked up at the time of the call, so after a rename the answer is the identity of
// whatever stands there now.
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
    // Added from the top down, each folder with the identity of the one above it. The named folder
    // has none above and an empty name, since its own path was handed to add_top.
    folders.add(site, top, std::nullopt, "");
    folders.add(a, top, site, "a");
    folders.add(b, top, a, "b");
  }

  watched_tree folders;
  std::size_t top = 0;
  // Identities as they were when the tree was taken in. A rename leaves them unchanged, which is
  // how the tests tell a moved folder from a new one under the old name.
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
  // After the rename b still exists, with the same identity, as elsewhere/b. What fails is the
  // step from site to "a".
  fs::rename(scratch.at("site/a"), scratch.at("elsewhere"));
  EXPECT_FALSE(taken.folders.reopen(taken.b).is_open()) << "moved away";
  // The moved folders still exist and hold their inode numbers, so these new ones are bound to
  // have others. The names now match at each step and the identities do not.
  fs::create_directories(scratch.at("site/a/b"));
  EXPECT_FALSE(taken.folders.reopen(taken.b).is_open()) << "others of the same names";
  EXPECT_FALSE(taken.folders.reopen(taken.a).is_open()) << "another of the same name";
  // The new "a" holds "b", and a rename onto a folder that is not empty fails, so it has to go
  // first.
  fs::remove_all(scratch.at("site/a"));
  fs::rename(scratch.at("elsewhere"), scratch.at("site/a"));
  // The failed attempts dropped nothing from the tree: the same entries serve again once the
  // folders are back.
  EXPECT_TRUE(taken.folders.reopen(taken.b).is_open()) << "back where it was";
}

TEST(watched_tree, does_not_reach_a_named_folder_that_was_replaced) {
  const scratch_folder scratch;
  taken_site taken(scratch);
  // The old folder is kept under another name, so the new "site" cannot be given its inode number.
  // As the way to b starts at the named folder, b is refused too, though a site/a/b exists.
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
  // The entries come back by value, so their watch numbers can still be read after the tree has
  // let go of them. The pointer a is not used from here on.
  const std::vector<watched_folder> dropped = taken.folders.drop(taken.a);
  ASSERT_EQ(dropped.size(), 2u);
  // The sum, 4 + 5, holds in whichever order the two come back.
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
  // The number from add_top can still be asked about after the drop; it answers false.
  EXPECT_FALSE(taken.folders.top_is_watched(taken.top));
  EXPECT_EQ(taken.folders.all(), std::vector<folder_identity>{});
}

TEST(watched_tree, watches_lead_to_their_folders_until_forgotten) {
  const scratch_folder scratch;
  taken_site taken(scratch);
  taken.folders.set_watch(*taken.folders.find(taken.a), 4);
  ASSERT_NE(taken.folders.find_watch(4), nullptr);
  EXPECT_EQ(taken.folders.find_watch(4)->identity, taken.a);
  // A second number for the same folder takes the place of the first, so 4 must lead nowhere while
  // 6 leads to a.
  taken.folders.set_watch(*taken.folders.find(taken.a), 6);
  EXPECT_EQ(taken.folders.find_watch(4), nullptr);
  EXPECT_EQ(taken.folders.find_watch(6)->identity, taken.a);
  taken.folders.forget_watches();
  EXPECT_EQ(taken.folders.find_watch(6), nullptr);
  // Forgetting watches keeps the folders: a is still found, with -1 for no watch.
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
  // Made-up identities will do below the two named folders, as sorting goes by the names and
  // places given to add and opens nothing.
  const folder_identity zed = {0, 1};
  const folder_identity a = {0, 2};
  const folder_identity a_c = {0, 3};
  const folder_identity a_dash_b = {0, 4};
  const folder_identity in_first = {0, 5};
  folders.add(second, second_top, std::nullopt, "");
  folders.add(first, first_top, std::nullopt, "");
  // Added out of walk order, "a-b" before "a" and "Zed" late, so that the order of adding cannot
  // pass for the sorted one.
  folders.add(a_dash_b, second_top, second, "a-b");
  folders.add(a, second_top, second, "a");
  folders.add(a_c, second_top, a, "c");
  folders.add(zed, second_top, second, "Zed");
  folders.add(in_first, first_top, first, "x");

  std::vector<folder_identity> due = {in_first, a_dash_b, first, a_c, zed, a, second};
  folders.sort_in_walk_order(due);
  // Comparing whole paths as text would give a, a-b, a/c, as "-" is 45 and "/" is 47. Comparing
  // name by name keeps a/c right after a. The second folder comes before the first because it was
  // named earlier.
  EXPECT_EQ(due, (std::vector<folder_identity>{second, zed, a, a_c, a_dash_b, first, in_first}));
}

TEST(watched_tree, prints_a_path_from_the_named_folder_as_given) {
  const scratch_folder scratch;
  taken_site taken(scratch);
  EXPECT_EQ(taken.folders.path_of(taken.b), scratch.at("site") + "/a/b");
  EXPECT_EQ(taken.folders.path_of(taken.site), scratch.at("site"));
  // An identity the tree does not know gives an empty path.
  EXPECT_EQ(taken.folders.path_of({0, 999}), "");
  watched_tree named_with_a_slash;
  const folder_handle top = folder_handle::open_named(scratch.at("site"));
  named_with_a_slash.add_top(top, "site/");
  // The first named folder of a new tree has the number 0, so the result of add_top is not kept.
  named_with_a_slash.add(taken.site, 0, std::nullopt, "");
  named_with_a_slash.add(taken.a, 0, taken.site, "a");
  // The slash already at the end of "site/" is not doubled.
  EXPECT_EQ(named_with_a_slash.path_of(taken.a), "site/a");
}

// The folders without a watch are the ones looked at instead.
TEST(watched_tree, knows_the_folders_without_a_watch) {
  const scratch_folder scratch;
  taken_site taken(scratch);
  using identities = std::set<folder_identity>;
  EXPECT_EQ(taken.folders.unwatched(), (identities{taken.site, taken.a, taken.b}));
  const unsigned long long before = taken.folders.changes();
  taken.folders.set_watch(*taken.folders.find(taken.a), 4);
  // Only a difference is asked for, not by how much the count moves.
  EXPECT_NE(taken.folders.changes(), before);
  EXPECT_EQ(taken.folders.unwatched(), (identities{taken.site, taken.b}));
  EXPECT_EQ(taken.folders.watch_count(), 1u);
  taken.folders.drop(taken.b);
  EXPECT_EQ(taken.folders.unwatched(), (identities{taken.site}));
  taken.folders.forget_watches();
  // a is back among them, its watch being gone; b is not, having been dropped.
  EXPECT_EQ(taken.folders.unwatched(), (identities{taken.site, taken.a}));
  EXPECT_EQ(taken.folders.watch_count(), 0u);
}

TEST(folder_opener, reaches_each_folder_from_the_nearest_one_open_and_checks_each_step) {
  const scratch_folder scratch;
  taken_site taken(scratch);
  fs::create_directories(scratch.at("site/c"));
  const folder_identity c = identity_at(scratch.at("site/c"));
  taken.folders.add(c, taken.top, taken.site, "c");
  folder_opener opener(taken.folders);
  // The order goes to the bottom, up twice, into a sibling and down the other branch again, so the
  // opener has to give up folders as well as go deeper.
  for (const folder_identity& each : {taken.b, taken.a, taken.site, c, taken.b}) {
    const folder_handle& reached = opener.reach(each);
    ASSERT_TRUE(reached.is_open());
    EXPECT_EQ(identity_of(reached), each);
  }
  // Folders still held open would be reached wherever they were moved; closing them makes the next
  // reach take its steps by name again.
  opener.close();
  fs::rename(scratch.at("site/a"), scratch.at("elsewhere"));
  EXPECT_FALSE(opener.reach(taken.b).is_open()) << "moved away";
  // A failed reach leaves the opener fit for use: c, beside the moved folder, is still found.
  EXPECT_TRUE(opener.reach(c).is_open());
  fs::create_directories(scratch.at("site/a/b"));
  EXPECT_FALSE(opener.reach(taken.b).is_open()) << "others of the same names";
  EXPECT_FALSE(opener.reach({0, 999}).is_open()) << "not known";
  // site/c is still on disk and was reached before, so the refusal below comes from the forgotten
  // named folder alone.
  taken.folders.forget_top(taken.top);
  opener.close();
  EXPECT_FALSE(opener.reach(c).is_open()) << "below a named folder watched no more";
}

// Deeper than a path may name: every step is taken from a descriptor, and
// no name is copied for each folder below it.
TEST(folder_opener, reaches_the_bottom_of_a_chain_deeper_than_any_path) {
  const scratch_folder scratch;
  fs::create_directories(scratch.at("site"));
  watched_tree folders;
  const folder_handle top = folder_handle::open_named(scratch.at("site"));
  const std::size_t top_number = folders.add_top(top, scratch.at("site"));
  folder_identity above = identity_of(top);
  folders.add(above, top_number, std::nullopt, "");
  // 250 bytes stay under the 255 that common file systems allow for one name, while 40 such levels
  // go well past the 4096 of a Linux path.
  const std::string name(250, 'd');
  std::vector<folder_identity> chain;
  int current = open(scratch.at("site").c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < 40; ++level) {
    ASSERT_EQ(mkdirat(current, name.c_str(), 0755), 0);
    const int next = openat(current, name.c_str(), O_RDONLY | O_DIRECTORY);
    // The child is open by now, so the parent's descriptor can go; one is held at a time, however
    // deep the chain.
    close(current);
    current = next;
    struct stat status;
    ASSERT_EQ(fstat(current, &status), 0);
    // Device first, then inode: this has to agree with what identity_of gives, or reopen would
    // refuse the step.
    const folder_identity here = {static_cast<unsigned long long>(status.st_dev),
                                  static_cast<unsigned long long>(status.st_ino)};
    folders.add(here, top_number, above, name);
    chain.push_back(here);
    above = here;
  }
  close(current);
  const folder_handle bottom = folders.reopen(chain.back());
  ASSERT_TRUE(bottom.is_open());
  EXPECT_EQ(identity_of(bottom), chain.back());
  // Each level adds a slash and 250 bytes: 40 * 251 = 10040 after the named folder's path.
  EXPECT_EQ(folders.path_of(chain.back()).size(), scratch.at("site").size() + 40 * 251u);
  // Handed over deepest first, so the sort has to turn the whole chain round, each folder coming
  // before the one it holds.
  std::vector<folder_identity> bottom_up(chain.rbegin(), chain.rend());
  folders.sort_in_walk_order(bottom_up);
  EXPECT_EQ(bottom_up, chain);
  // rm goes down by descriptors too, as a path this deep names nothing.
  EXPECT_EQ(std::system(("rm -rf '" + scratch.at("site") + "'").c_str()), 0);
}

}  // namespace
}  // namespace dirbake
