// What a watch that looks instead of being told compares, and what it says.
#include "site/watch/watch_polling.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace dirbake {
namespace {

using std::chrono::milliseconds;

// The device is the same 7 for all, and owner and mode stay at their defaults, so a test that
// needs another value sets it on a copy.
file_facts facts(file_type type, unsigned long long inode, long long size, long long modified) {
  file_facts made;
  made.type = type;
  made.device = 7;
  made.inode = inode;
  made.size = size;
  made.modified = modified;
  return made;
}

// Serves as an entry that is not there and as the target of anything that is no link or leads
// nowhere.
const file_facts none;
// Inode and size differ between these three, so a result shows which one it was taken from: 100
// and 40 mean the file, 101 and 4 would mean the link itself.
const file_facts menu = facts(file_type::regular, 100, 40, 1000);
const file_facts link = facts(file_type::link, 101, 4, 900);
const file_facts folder = facts(file_type::directory, 102, 4096, 800);

struct seen_case {
  const char* name;
  file_facts entry;
  file_facts target;
  // Needed beside inode and size, as a link to nothing has 0 for both and yet counts as a menu,
  // while a missing entry has the same zeros and does not.
  bool present;
  unsigned long long inode;
  long long size;
};

// GoogleTest prints a failing case through this, by its name rather than as raw bytes. It is found
// by the type's namespace, so it has to stay in the same one.
std::ostream& operator<<(std::ostream& out, const seen_case& c) {
  return out << c.name;
}

// As a walk counts a menu: a link to nothing is one, which a run reports.
const seen_case seen_cases[] = {
    {"a_file", menu, none, true, 100, 40},
    {"nothing", none, none, false, 0, 0},
    {"a_folder", folder, none, false, 0, 0},
    {"a_link_to_a_file_as_what_it_leads_to", link, menu, true, 100, 40},
    {"a_link_to_a_folder", link, folder, false, 0, 0},
    {"a_link_to_nothing", link, none, true, 0, 0},
};

class seeing_a_menu : public ::testing::TestWithParam<seen_case> {};

TEST_P(seeing_a_menu, is_what_a_walk_counts_and_what_is_read) {
  const seen_case& c = GetParam();
  const seen_menu seen = seen_menu_of(c.entry, c.target);
  EXPECT_EQ(seen.present, c.present);
  EXPECT_EQ(seen.inode, c.inode);
  EXPECT_EQ(seen.size, c.size);
}

INSTANTIATE_TEST_SUITE_P(entries, seeing_a_menu, ::testing::ValuesIn(seen_cases),
                         [](const ::testing::TestParamInfo<seen_case>& info) {
                           // GoogleTest makes this part of the test's name, so each case needs a
                           // unique name of letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// Each step starts from a fresh copy of menu, so exactly one compared field differs at a time and
// a field left out of the comparison would fail its own line.
TEST(seen_menu, any_of_device_inode_size_and_time_of_change_tells_a_change) {
  const seen_menu before = seen_menu_of(menu, none);
  EXPECT_EQ(seen_menu_of(menu, none), before);
  file_facts changed = menu;
  changed.device = 8;
  EXPECT_NE(seen_menu_of(changed, none), before);
  changed = menu;
  changed.inode = 200;
  EXPECT_NE(seen_menu_of(changed, none), before);
  changed = menu;
  changed.size = 41;
  EXPECT_NE(seen_menu_of(changed, none), before);
  changed = menu;
  changed.modified = 1001;
  EXPECT_NE(seen_menu_of(changed, none), before);
  // A menu that disappears counts as a change as well.
  EXPECT_NE(seen_menu_of(none, none), before);
  // Owners and permissions are not what is compared.
  changed = menu;
  changed.owner = 5;
  changed.mode = 0600;
  EXPECT_EQ(seen_menu_of(changed, none), before);
}

struct asked_case {
  const char* value;
  // No value means that polling was not asked for, which is different from the 2000 ms that a
  // value out of range or not a number gets.
  std::optional<milliseconds> interval;
};

// Accepted are whole numbers from 1 to 3600000, an hour: 3600000 is taken as given and 3600001
// falls back to 2000. An unusable value still turns polling on; only an empty one counts as not
// set.
TEST(polling_asked, by_a_number_of_milliseconds_and_otherwise_every_two_seconds) {
  const asked_case cases[] = {
      {"", std::nullopt},
      {"20", milliseconds(20)},
      {"1", milliseconds(1)},
      {"3600000", milliseconds(3600000)},
      {"3600001", milliseconds(2000)},
      {"0", milliseconds(2000)},
      {"-20", milliseconds(2000)},
      {"20ms", milliseconds(2000)},
      {"fast", milliseconds(2000)},
      {"99999999999999999999999", milliseconds(2000)},
  };
  // Null is what getenv returns for a variable that is not set.
  EXPECT_EQ(polling_asked(nullptr), std::nullopt);
  for (const asked_case& c : cases) {
    // The quotes make the empty value visible in a failure message.
    EXPECT_EQ(polling_asked(c.value), c.interval) << '"' << c.value << '"';
  }
}

TEST(polling_notice, names_the_reason_and_the_interval) {
  EXPECT_EQ(polling_notice("Too many open files", usual_polling_interval),
            "dirbake: cannot watch for changes (Too many open files); looking every 2 seconds "
            "instead\n");
  EXPECT_EQ(polling_notice("x", milliseconds(1000)),
            "dirbake: cannot watch for changes (x); looking every 1 second instead\n");
  EXPECT_EQ(polling_notice("x", milliseconds(20)),
            "dirbake: cannot watch for changes (x); looking every 20 milliseconds instead\n");
  EXPECT_EQ(polling_notice("x", milliseconds(1)),
            "dirbake: cannot watch for changes (x); looking every 1 millisecond instead\n");
  // Seconds are used only for whole ones: 2000 reads as 2 seconds, 1500 stays in milliseconds. A
  // count of 1 takes the singular in either unit.
  EXPECT_EQ(polling_notice("x", milliseconds(1500)),
            "dirbake: cannot watch for changes (x); looking every 1500 milliseconds instead\n");
}

TEST(partial_polling_notice, names_the_reason_and_the_interval) {
  EXPECT_EQ(partial_polling_notice("--max-watches is 3", usual_polling_interval),
            "dirbake: cannot watch every folder (--max-watches is 3); looking at the others "
            "every 2 seconds instead\n");
  EXPECT_EQ(partial_polling_notice("x", milliseconds(20)),
            "dirbake: cannot watch every folder (x); looking at the others every 20 "
            "milliseconds instead\n");
}

// Uses the system clock, as file times do, so the result can stand for a folder's time of change.
// A negative argument gives a time ahead of now: -60000 is a minute from now.
long long nanoseconds_ago(std::chrono::milliseconds ago) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             (std::chrono::system_clock::now() - ago).time_since_epoch())
      .count();
}

// A folder changed twice within one tick of the file system's clock keeps
// the time of the first change: one listed within that tick is listed
// again, and one whose time is old enough is listed only when it changes.
TEST(listed_time, a_folder_listed_soon_after_its_change_is_listed_again) {
  const long long changed_long_ago = nanoseconds_ago(milliseconds(60000));
  const listed_time settled = listed_now(changed_long_ago);
  EXPECT_FALSE(settled.recent);
  EXPECT_FALSE(needs_listing(settled, changed_long_ago));
  // A single nanosecond of difference is enough to have a settled folder listed again.
  EXPECT_TRUE(needs_listing(settled, changed_long_ago + 1));

  const long long changed_just_now = nanoseconds_ago(milliseconds(1));
  const listed_time recent = listed_now(changed_just_now);
  EXPECT_TRUE(recent.recent);
  // The time is the same as when it was listed, yet a recent listing is not relied on.
  EXPECT_TRUE(needs_listing(recent, changed_just_now));
  // A time ahead of this machine's clock, as a file server's may be.
  EXPECT_TRUE(listed_now(nanoseconds_ago(milliseconds(-60000))).recent);
}

TEST(subfolder_names, lists_the_folders_sorted_and_no_link_to_one) {
  namespace fs = std::filesystem;
  // The clock's count in the name keeps runs of this test from meeting in one folder.
  const fs::path top =
      fs::temp_directory_path() /
      ("dirbake-subfolders-" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(top / "b");
  fs::create_directories(top / "a");
  fs::create_directories(top / "Zed");
  // Where links cannot be made, the error is dropped and the test goes on without one. The target
  // "a" is relative to the link's own folder, so it leads to a real folder that must still not be
  // listed.
  std::error_code not_here;
  fs::create_directory_symlink("a", top / "link", not_here);
  {
    std::FILE* file = std::fopen((top / "menu").string().c_str(), "w");
    std::fclose(file);
  }
  std::vector<std::string> names;
  EXPECT_TRUE(subfolder_names(folder_handle::open_named(top.string()), names));
  // Sorted by bytes, so the capital of "Zed" comes before "a"; "b" was made first, so the order of
  // making would show.
  EXPECT_EQ(names, (std::vector<std::string>{"Zed", "a", "b"}));
  // A handle made without opening a folder has nothing to list, which is reported as false.
  EXPECT_FALSE(subfolder_names(folder_handle(), names));
  // The checks above are EXPECT and not ASSERT, so a failed one still lets the test reach this
  // removal.
  fs::remove_all(top);
}

}  // namespace
}  // namespace dirbake
