// A whole site compiled as it is edited all day: what a run prints for each
// folder (warnings, -q, no menu at all, names that hold control bytes),
// that each folder is compiled once, that an unchanged cache is not written
// and a damaged one mended, that the number of jobs changes nothing but the
// speed, that a folder another run holds is put off and holds up no other,
// and that no depth of folders is too deep.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"
#include "tree_cases.h"

namespace {

using dirbake::testing::file;
using dirbake::testing::file_state;
using dirbake::testing::folder;
using dirbake::testing::held_folder_lock;
using dirbake::testing::needs;
using dirbake::testing::program_result;
using dirbake::testing::run_in;
using dirbake::testing::run_program;
using dirbake::testing::running_program;
using dirbake::testing::scratch_directory;
using dirbake::testing::tree;
using dirbake::testing::tree_case;

// Four lines, so a run reports "Compiled 4 lines." for it. It has no port line, and the cache line
// below shows the 70 that is filled in. Expected outputs elsewhere hold that count as text, so a
// line added here must be followed there.
const std::string clean_menu = "host h\nname=A\ntype=0\npath=/a.txt\n";
const std::string clean_cache = "0A\t/a.txt\th\t70\r\n";
const std::string info_menu = ": B\n";
// An info line keeps its four tab-separated fields: the text after the type letter "i", a selector
// of "i", then an empty host and an empty port, 8 bytes in all with the CR LF.
const std::string info_cache = "iB\ti\t\t\r\n";
// A compile that succeeds with two warnings: a port that is no number, and
// an item that takes its selector from the one before.
const std::string menu_with_warnings =
    "host h\nname=A\ntype=0\npath=/a.txt\nport=seventy\nname=B\ntype=0\n";
// The port "seventy" is cut to its first 6 bytes, "sevent", and still written. It holds for the
// first item alone: B takes over the path /a.txt and the host h, but gets port 70.
const std::string cache_with_warnings = "0A\t/a.txt\th\tsevent\r\n0B\t/a.txt\th\t70\r\n";
const std::string warnings_of_it =
    "w/menu:5: warning: the port is longer than 6 bytes and is cut to 6; shorten it\n"
    "w/menu:5: warning: the port \"sevent\" is not a whole number from 1 to 65535; give the "
    "server's port number\n"
    "w/menu:6: warning: the item \"B\" has no path line of its own and takes the selector "
    "\"/a.txt\" from line 4; add a path line after its name\n";
// Given once, at the first line that is not UTF-8.
const std::string not_utf8_warning =
    "warning: the line holds bytes that are not UTF-8, and the lines after it are not checked "
    "for more; clients today read menus as UTF-8: save the menu as UTF-8\n";
// A name of 73 columns, and an info text of 72 in 36 wide characters.
const std::string wide_name =
    "Notes on the workshop's tools, plans and pictures, from 2019 to this year";
// Nine rows of four characters, each 3 bytes long in UTF-8 and two columns wide: 36 characters,
// 108 bytes, 72 columns. Tests that cut this text must therefore count bytes in threes.
const std::string wide_text =
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe6\x96\x87"
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe6\x96\x87"
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe6\x96\x87"
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe6\x96\x87"
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe6\x96\x87"
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe6\x96\x87"
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe6\x96\x87"
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe6\x96\x87"
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe6\x96\x87";
const std::string wide_menu =
    "host h\nname=" + wide_name + "\ntype=0\npath=/a.txt\n: " + wide_text + "\n";
// The texts reach the cache whole: a width limit only warns, so every case that compiles wide_menu
// expects this same cache, whatever its --width.
const std::string wide_cache =
    "0" + wide_name + "\t/a.txt\th\t70\r\n" + "i" + wide_text + "\ti\t\t\r\n";
// Builds the two warnings for a limit that both texts exceed. The caller passes what is left of
// each text past the limit. At 70 the name leaves its last 3 bytes, "ear", and the info text
// leaves its 36th character, since 35 characters fill 70 columns. At 71 the info text is still cut
// after 35, because a character two columns wide cannot be split.
std::string wide_warnings(std::size_t width, const std::string& name_rest,
                          const std::string& text_rest) {
  const std::string limit = std::to_string(width);
  return "w/menu:2: warning: the name is 73 columns wide, wider than " + limit +
         ": clients cut or wrap it from \"" + name_rest + "\" on; shorten it\n" +
         "w/menu:5: warning: the info text is 72 columns wide, wider than " + limit +
         ": clients cut or wrap it from \"" + text_rest +
         "\" on; shorten it, or break it into lines\n";
}
const std::string bad_menu = "host h\nname=A\ntype=0\npath=/a\nnmae=B\n";
// A cache that no menu here compiles to, so that finding it after a run proves the run left it
// alone, and finding it gone from the end of a longer file proves the file was cut.
const std::string earlier = "iearlier\ti\t\t\r\n";
// What the checker says of a key that is no keyword, on the line before the
// folder's.
const std::string no_keyword = "\" is not a keyword (name, type, path, host, port, \":\"); ";
// The ending for a key that resembles no keyword. A near miss such as "nmae" gets "did you mean"
// in its place.
const std::string or_a_comment = "correct the key, or make the line a comment with \"#\"\n";

// Each row gives its name, the tree before, the arguments, the text printed, the exit status and
// the tree after. One failing folder makes the status 1 though others compiled, and so does a walk
// that finds no menu at all. A run without arguments differs: its row for a fatal error expects
// status 0 and a line without a folder name. The rows are built from the strings above when the
// program starts, in the order of definition, so those strings must stay above the table.
const tree_case cases[] = {
    {"warnings_come_before_the_folders_line",
     {{"w", folder()}, {"w/menu", file(menu_with_warnings)}},
     {"w"},
     warnings_of_it + "w: Compiled 7 lines.\n",
     0,
     {{"w", folder()},
      {"w/cache", file(cache_with_warnings)},
      {"w/menu", file(menu_with_warnings)}}},
    {"wide_texts_are_warned_of_before_the_folders_line",
     {{"w", folder()}, {"w/menu", file(wide_menu)}},
     {"w"},
     wide_warnings(70, wide_name.substr(70), wide_text.substr(35 * 3)) + "w: Compiled 5 lines.\n",
     0,
     {{"w", folder()}, {"w/cache", file(wide_cache)}, {"w/menu", file(wide_menu)}}},
    {"width_sets_the_limit_of_a_compile",
     {{"w", folder()}, {"w/menu", file(wide_menu)}},
     {"--width", "73", "w"},
     "w: Compiled 5 lines.\n",
     0,
     {{"w", folder()}, {"w/cache", file(wide_cache)}, {"w/menu", file(wide_menu)}}},
    {"a_width_wider_than_any_line_is_no_limit",
     {{"w", folder()}, {"w/menu", file(wide_menu)}},
     {"--width", "99999999999999999999", "w"},
     "w: Compiled 5 lines.\n",
     0,
     {{"w", folder()}, {"w/cache", file(wide_cache)}, {"w/menu", file(wide_menu)}}},
    {"width_as_one_word_and_narrower",
     {{"w", folder()}, {"w/menu", file(wide_menu)}},
     {"--width=66", "w"},
     wide_warnings(66, wide_name.substr(66), wide_text.substr(33 * 3)) + "w: Compiled 5 lines.\n",
     0,
     {{"w", folder()}, {"w/cache", file(wide_cache)}, {"w/menu", file(wide_menu)}}},
    {"width_sets_the_limit_of_a_check",
     {{"w", folder()}, {"w/menu", file(wide_menu)}},
     {"-c", "--width", "71", "w"},
     wide_warnings(71, wide_name.substr(71), wide_text.substr(35 * 3)) + "w: 2 warnings\n",
     0,
     {{"w", folder()}, {"w/menu", file(wide_menu)}},
     "",
     false},
    {"quiet_prints_no_width_warnings",
     {{"w", folder()}, {"w/menu", file(wide_menu)}},
     {"-q", "--width", "5", "w"},
     "",
     0,
     {{"w", folder()}, {"w/cache", file(wide_cache)}, {"w/menu", file(wide_menu)}},
     "",
     false},
    {"quiet_prints_nothing_for_a_menu_that_compiled",
     {{"w", folder()}, {"w/menu", file(menu_with_warnings)}},
     {"-q", "w"},
     "",
     0,
     {{"w", folder()},
      {"w/cache", file(cache_with_warnings)},
      {"w/menu", file(menu_with_warnings)}},
     "",
     false},
    {"quiet_prints_the_failure_alone",
     {{"w", folder()},
      {"w/menu", file(menu_with_warnings)},
      {"x", folder()},
      {"x/menu", file(bad_menu)},
      {"x/cache", file(earlier)}},
     {"--quiet", "-r", "."},
     "./x/menu:5: error: \"nmae" + no_keyword + "did you mean \"name\"?\n" +
         "./x: Fatal error on line 5: nmae? (cache left as it was)\n",
     1,
     {{"w", folder()},
      {"w/cache", file(cache_with_warnings)},
      {"w/menu", file(menu_with_warnings)},
      {"x", folder()},
      {"x/cache", file(earlier)},
      {"x/menu", file(bad_menu)}},
     "",
     false},
    {"a_damaged_cache_is_mended",
     {{"a", folder()}, {"a/menu", file(clean_menu)}, {"a/cache", file(clean_cache.substr(0, 7))}},
     {"a"},
     "a: Compiled 4 lines.\n",
     0,
     {{"a", folder()}, {"a/cache", file(clean_cache)}, {"a/menu", file(clean_menu)}}},
    {"a_cache_longer_than_the_new_one_is_cut",
     {{"a", folder()}, {"a/menu", file(clean_menu)}, {"a/cache", file(clean_cache + earlier)}},
     {"a"},
     "a: Compiled 4 lines.\n",
     0,
     {{"a", folder()}, {"a/cache", file(clean_cache)}, {"a/menu", file(clean_menu)}}},
    {"each_folder_is_compiled_once_however_often_it_is_reached",
     {{"site", folder()},
      {"site/menu", file(info_menu)},
      {"site/sub", folder()},
      {"site/sub/menu", file(clean_menu)}},
     {"-r", "site", "site/sub", "site", "site/sub/"},
     "site: Compiled 1 lines.\nsite/sub: Compiled 4 lines.\n",
     0,
     {{"site", folder()},
      {"site/cache", file(info_cache)},
      {"site/menu", file(info_menu)},
      {"site/sub", folder()},
      {"site/sub/cache", file(clean_cache)},
      {"site/sub/menu", file(clean_menu)}}},
    {"a_folder_named_twice_is_compiled_once",
     {{"a", folder()}, {"a/menu", file(clean_menu)}},
     {"a", "./a", "a/"},
     "a: Compiled 4 lines.\n",
     0,
     {{"a", folder()}, {"a/cache", file(clean_cache)}, {"a/menu", file(clean_menu)}}},
    {"a_tree_without_a_menu_says_so",
     {{"empty", folder()}, {"empty/sub", folder()}, {"empty/sub/notes.txt", file("notes")}},
     {"-r", "empty"},
     "empty: No menu found.\n",
     1,
     {{"empty", folder()}, {"empty/sub", folder()}, {"empty/sub/notes.txt", file("notes")}}},
    {"an_empty_folder_beside_a_site_is_no_error",
     {{"empty", folder()}, {"site", folder()}, {"site/menu", file(info_menu)}},
     {"-r", "empty", "site"},
     "site: Compiled 1 lines.\n",
     0,
     {{"empty", folder()},
      {"site", folder()},
      {"site/cache", file(info_cache)},
      {"site/menu", file(info_menu)}}},
    {"a_check_of_a_tree_without_a_menu_says_so",
     {{"empty", folder()}},
     {"--check", "-r", "empty"},
     "empty: No menu found.\n",
     1,
     {{"empty", folder()}},
     "",
     false},
    {"a_link_to_nothing_is_just_a_link",
     {{"site", folder()},
      {"site/menu", file(info_menu)},
      {"site/broken", file_state::link_to("nowhere")},
      {"site/sub", folder()},
      {"site/sub/menu", file(clean_menu)}},
     {"-r", "site"},
     "site: Compiled 1 lines.\nsite/sub: Compiled 4 lines.\n",
     0,
     {{"site", folder()},
      {"site/broken", file_state::link_to("nowhere")},
      {"site/cache", file(info_cache)},
      {"site/menu", file(info_menu)},
      {"site/sub", folder()},
      {"site/sub/cache", file(clean_cache)},
      {"site/sub/menu", file(clean_menu)}},
     "",
     true,
     needs::posix},
    {"a_line_break_in_a_folders_name_cannot_forge_a_line",
     {{"a\nb: Compiled 1 lines.", folder()}, {"a\nb: Compiled 1 lines./menu", file(info_menu)}},
     {"-r", "."},
     "./a\\x0ab: Compiled 1 lines.: Compiled 1 lines.\n",
     0,
     {{"a\nb: Compiled 1 lines.", folder()},
      {"a\nb: Compiled 1 lines./cache", file(info_cache)},
      {"a\nb: Compiled 1 lines./menu", file(info_menu)}},
     "",
     true,
     needs::posix},
    {"controls_in_a_key_are_shown_escaped",
     {{"menu", file("\x1b]0;owned\x07=1\n")}},
     {"."},
     "./menu:1: error: \"\\x1b]0;owned\\x07" + no_keyword + or_a_comment +
         ".: Fatal error on line 1: \\x1b]0;owned\\x07? (no cache made)\n",
     1,
     {{"menu", file("\x1b]0;owned\x07=1\n")}}},
    {"controls_in_a_key_are_shown_escaped_by_a_plain_run",
     {{"menu", file("\x1b]0;owned\x07=1\n")}},
     {},
     "Fatal error on line 1: \\x1b]0;owned\\x07?\n",
     0,
     {{"menu", file("\x1b]0;owned\x07=1\n")}},
     "",
     true,
     needs::posix,
     {run_in("."), -1, -1, -1}},
    // Only controls are escaped outside a check: a backslash, quotes, a
    // byte order mark and a Latin-1 letter print as they stand.
    {"other_bytes_of_a_key_print_as_they_stand",
     {{"menu", file("\xef\xbb\xbfname=A\n\\\"caf\xe9\xc2\x85=1\n")}},
     {"."},
     "./menu:1: error: \"\\xef\\xbb\\xbfname" + no_keyword +
         "the file starts with a byte order mark: save it without one\n" + "./menu:2: " +
         not_utf8_warning + ".: Fatal error on line 1: \xef\xbb\xbfname? (no cache made)\n",
     1,
     {{"menu", file("\xef\xbb\xbfname=A\n\\\"caf\xe9\xc2\x85=1\n")}}},
    {"a_c1_control_in_a_key_is_escaped",
     {{"menu", file(clean_menu + "\\\"caf\xe9\xc2\x85\x9b=1\n")}},
     {"."},
     "./menu:5: " + not_utf8_warning + "./menu:5: error: \"\\\\\\\"caf\\xe9\\xc2\\x85\\x9b" +
         no_keyword + or_a_comment +
         ".: Fatal error on line 5: \\\"caf\xe9\\xc2\\x85\\x9b? (no cache made)\n",
     1,
     {{"menu", file(clean_menu + "\\\"caf\xe9\xc2\x85\x9b=1\n")}}},
};

DIRBAKE_TREE_CASE_TABLE(site_runs, cases);

// Tells whether a file was touched. A file replaced by a new one gets another inode, and a file
// written in place keeps its inode but gets a new time, so both are compared.
struct stamp {
  // Zero stands for a file that could not be looked at.
  ino_t inode = 0;
  // Nanoseconds since the epoch; whole seconds would miss a rewrite that follows within the same
  // second.
  long long modified = 0;
  bool operator==(const stamp& other) const {
    return inode == other.inode && modified == other.modified;
  }
};

// Gives the empty stamp when stat fails. Two failed looks compare equal, so a caller that expects
// no change must first make sure that the file was there.
stamp stamp_of(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    return {};
  }
  // The seconds are widened before they are multiplied, so that the product is reckoned in long
  // long: 2 seconds and 5 nanoseconds give 2000000005.
  return {status.st_ino,
          static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec};
}

// Backups and mirrors see no change: the same file, the same time.
TEST(unchanged_cache, is_not_written_again) {
  if (dirbake::testing::windows_program) {
    GTEST_SKIP() << "inodes are a POSIX matter";
  }
  const scratch_directory scratch;
  // This local name hides the folder() helper of the tables for the rest of the test.
  const std::string folder = scratch.run_folder();
  ASSERT_TRUE(dirbake::testing::write_file(folder + "/menu", clean_menu));
  // The three ways to reach the same folder: no arguments, the folder by name, and a walk from it.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{}, {"."}, {"-r", "."}}) {
    // Brings the cache up to date first. In the first pass this run creates it, and in the later
    // passes it finds it already current.
    ASSERT_EQ(run_program(scratch, {"."}).exit_status, 0);
    const stamp before = stamp_of(folder + "/cache");
    // Without this a missing cache would give two empty stamps, which compare equal.
    ASSERT_NE(before.inode, 0u);
    const program_result again = run_program(scratch, arguments);
    EXPECT_EQ(again.exit_status, 0) << again.standard_output;
    EXPECT_TRUE(stamp_of(folder + "/cache") == before)
        << "rewritten by a run with " << arguments.size() << " arguments";
    EXPECT_EQ(dirbake::testing::read_file(folder + "/cache"), clean_cache);
  }
  // A change is still written, by replacing the file.
  ASSERT_TRUE(dirbake::testing::write_file(folder + "/menu", info_menu));
  // Taken after the menu has changed but before the run, so the stamp is that of the old cache.
  const stamp before = stamp_of(folder + "/cache");
  EXPECT_EQ(run_program(scratch, {"."}).exit_status, 0);
  EXPECT_FALSE(stamp_of(folder + "/cache") == before);
  EXPECT_EQ(dirbake::testing::read_file(folder + "/cache"), info_cache);
}

// A site of a few hundred folders, some with warnings and some failing.
void lay_down_site(const std::string& top) {
  // Makes 12 outer folders of 25 inner ones, 312 menus in all, with none in top itself. The ASSERT
  // macros return from the function they stand in, which is why this helper returns void.
  for (int first = 0; first < 12; ++first) {
    const std::string outer = top + "/f" + std::to_string(first);
    ASSERT_EQ(mkdir(outer.c_str(), 0755), 0);
    for (int second = 0; second < 25; ++second) {
      const std::string inner = outer + "/g" + std::to_string(second);
      ASSERT_EQ(mkdir(inner.c_str(), 0755), 0);
      // Spreads the kinds evenly over the 300 inner folders: 0 fails, 1 warns, 2 to 6 are clean.
      // Thus f0/g0 fails (0), f0/g1 warns (1), and f3/g1 is clean (3 * 25 + 1 = 76, and 76 % 7 =
      // 6). The tests below name f0/g0 and f3/g1 and rely on this.
      const int kind = (first * 25 + second) % 7;
      const std::string menu = kind == 0 ? bad_menu : kind == 1 ? menu_with_warnings : clean_menu;
      ASSERT_TRUE(dirbake::testing::write_file(inner + "/menu", menu));
    }
    ASSERT_TRUE(dirbake::testing::write_file(outer + "/menu", info_menu));
  }
}

// Turns the tree into one string, so that the results of two runs in different scratch directories
// can be compared with a single EXPECT_EQ.
std::string listing_of(const std::string& top) {
  return dirbake::testing::describe_tree(dirbake::testing::tree_found(top, {}));
}

TEST(jobs, change_nothing_but_the_speed) {
  // Index 0 holds the run with one job, which serves as the measure, and index 1 the run with
  // eight.
  std::string console[2];
  std::string trees[2];
  int statuses[2];
  const char* jobs[2] = {"1", "8"};
  for (int run = 0; run < 2; ++run) {
    // A new directory in each pass, so that the second run starts without the caches the first one
    // made. What is needed later is copied out before the pass ends.
    const scratch_directory scratch;
    lay_down_site(scratch.run_folder());
    const program_result result = run_program(scratch, {"-j", jobs[run], "-r", "."});
    console[run] = result.standard_output;
    statuses[run] = result.exit_status;
    trees[run] = listing_of(scratch.run_folder());
  }
  // The failing menus of the site make the status 1. Checking it for the first run keeps two
  // equally broken runs from passing as equal.
  EXPECT_EQ(statuses[0], 1);
  EXPECT_EQ(statuses[1], statuses[0]);
  EXPECT_EQ(console[1], console[0]);
  EXPECT_EQ(trees[1], trees[0]);
  // Two empty outputs would be equal as well; this shows that the run got as far as a folder known
  // to fail.
  EXPECT_NE(console[0].find("./f0/g0: Fatal error on line 5: nmae?"), std::string::npos);
}

// The walk is shared out among the jobs: a folder reached from two tops,
// one inside the other, is still worked on where one job reaches it first,
// and a check counts each menu's links once.
TEST(jobs, change_nothing_where_two_tops_reach_one_folder) {
  // The inner top comes before the outer one and after it, since the order decides under which top
  // a folder may be printed. The last run has a single top and shows the plain case of a check.
  const std::vector<std::vector<std::string>> runs = {
      {"-r", "f3", "."}, {"-r", ".", "f3"}, {"-c", "-r", "f3", "."}, {"-c", "-r", "."}};
  for (const std::vector<std::string>& arguments : runs) {
    std::string console[2];
    int statuses[2];
    const char* jobs[2] = {"1", "8"};
    for (int run = 0; run < 2; ++run) {
      const scratch_directory scratch;
      lay_down_site(scratch.run_folder());
      // The number of jobs goes in front, so that the rest of the command line is the same in both
      // passes.
      std::vector<std::string> words = {"-j", jobs[run]};
      words.insert(words.end(), arguments.begin(), arguments.end());
      const program_result result = run_program(scratch, words);
      console[run] = result.standard_output;
      statuses[run] = result.exit_status;
    }
    // Names the run in a failure message. Each list above has at least three words, which these
    // indices need.
    const std::string shown = arguments[0] + " " + arguments[1] + " " + arguments[2];
    EXPECT_EQ(statuses[0], 1) << shown;
    EXPECT_EQ(statuses[1], statuses[0]) << shown;
    EXPECT_EQ(console[1], console[0]) << shown;
    // Each folder once: the line of a folder below f3 comes once, under
    // whichever top reached it first.
    int lines_of_the_folder = 0;
    std::istringstream lines(console[0]);
    for (std::string line; std::getline(lines, line);) {
      // A folder reached from "." is printed as "./f3/g1" and one reached from f3 as "f3/g1"; both
      // are brought to the second form. Calling rfind with position 0 tests only the start of the
      // line.
      const std::string path = line.rfind("./", 0) == 0 ? line.substr(2) : line;
      // Adds 1 for a matching line. The ": " in the prefix keeps out f3/g10 to f3/g19. A check may
      // also print a line saying that no menu links to the folder, which starts the same way and
      // is not the folder's result, so it is not counted.
      lines_of_the_folder += path.rfind("f3/g1: ", 0) == 0 &&
                             path.find("no menu links to this folder") == std::string::npos;
    }
    EXPECT_EQ(lines_of_the_folder, 1) << shown << "\n" << console[0];
  }
}

// Uses lstat, so a link counts as existing even when its target does not. Any failure of the call
// counts as absent.
bool exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// Two digits keep the order of the names the same as that of the numbers: f02 sorts before f10,
// where f2 would sort after it. The expected outputs are put together in the order of the numbers
// and depend on this. It holds for 0 to 99.
std::string folder_name(int number) {
  return std::string("f") + (number < 10 ? "0" : "") + std::to_string(number);
}

// The steady clock is not moved when the system time is set, so a correction during a test cannot
// bend the measured wait.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One run over numbered folders, some of them locked by the test itself for the whole of the run.
struct held_case {
  const char* name;
  int folders;
  // Numbers from 0 up to, but not including, folders.
  std::vector<int> held;
  std::vector<std::string> options;
  // Named one by one, or found by -r.
  bool recursive;
  // Must agree with --lock-wait in options: the program is given that one, while the test sets its
  // time bounds by this one.
  int wait_seconds;
};

// Lets GoogleTest print a parameter by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const held_case& c) {
  return out << c.name;
}

// The numbers below 20 that are no multiple of 5. The free folders 0, 5, 10 and 15 thus lie
// between held ones, and a run that stopped at a held folder would not reach them in order. Stands
// above the table because the rows copy it at program start.
const std::vector<int> sixteen = {1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14, 16, 17, 18, 19};

const held_case held_cases[] = {
    {"one_held_folder_is_skipped_after_the_others",
     3,
     {1},
     {"-j", "1", "--lock-wait", "1"},
     true,
     1},
    {"sixteen_held_folders_on_one_job_cost_one_wait",
     20,
     sixteen,
     {"-j", "1", "--lock-wait", "2"},
     true,
     2},
    {"sixteen_held_folders_on_eight_jobs_cost_one_wait",
     20,
     sixteen,
     {"-j", "8", "--lock-wait", "2"},
     true,
     2},
    {"every_folder_held", 4, {0, 1, 2, 3}, {"-j", "1", "--lock-wait", "1"}, true, 1},
    {"a_wait_of_none_skips_them_at_once", 3, {0, 2}, {"-j", "1", "--lock-wait", "0"}, true, 0},
    {"held_folders_named_are_skipped_after_the_others",
     3,
     {0},
     {"-j", "1", "--lock-wait", "1"},
     false,
     1},
};

class held_folders : public ::testing::TestWithParam<held_case> {};

// As when another user holds a folder's lock: the run compiles every other
// folder, tries the held ones again after them for the wait given in all,
// and skips them with a line each after the others' lines.
TEST_P(held_folders, are_skipped_after_the_others_once_the_wait_is_over) {
  if (dirbake::testing::windows_program) {
    GTEST_SKIP() << "flock is a POSIX matter";
  }
  const held_case& c = GetParam();
  const scratch_directory scratch;
  // The options come first, and the folders follow: "-r ." here, or each name as the loop below
  // makes it.
  std::vector<std::string> arguments = c.options;
  if (c.recursive) {
    arguments.insert(arguments.end(), {"-r", "."});
  }
  // The expected lines are gathered in two strings because the held folders come after all the
  // others, whatever their numbers. Within each string the order is that of the numbers.
  std::string compiled;
  std::string skipped;
  // Keeps the lock objects alive past the run and the checks after it.
  std::vector<std::unique_ptr<held_folder_lock>> locks;
  for (int number = 0; number < c.folders; ++number) {
    const std::string name = folder_name(number);
    const std::string folder = scratch.run_folder() + "/" + name;
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(dirbake::testing::write_file(folder + "/menu", clean_menu));
    const std::string shown = c.recursive ? "./" + name : name;
    if (!c.recursive) {
      arguments.push_back(name);
    }
    if (std::find(c.held.begin(), c.held.end(), number) != c.held.end()) {
      // Taken before the run starts, so that the run cannot get to the folder first.
      locks.push_back(std::make_unique<held_folder_lock>(folder));
      skipped += shown + ": skipped: another run holds this folder\n";
    } else {
      compiled += shown + ": Compiled 4 lines.\n";
    }
  }

  // Started after the folders and locks are in place, so that only the run itself is timed.
  const auto start = std::chrono::steady_clock::now();
  const program_result result = run_program(scratch, arguments);
  const double elapsed = seconds_since(start);

  // Each case holds at least one folder, and a skipped folder makes the run fail.
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(dirbake::testing::after_banner(result.standard_output), compiled + skipped);
  // Loosely: the wait was made, and made once.
  EXPECT_GE(elapsed, c.wait_seconds - 0.05);
  // The 5 seconds allow for a slow machine and still tell one wait from many: sixteen waits of 2
  // seconds, one after another on one job, would take 32 seconds, where less than 7 is accepted.
  EXPECT_LT(elapsed, c.wait_seconds + 5.0);
  for (int number = 0; number < c.folders; ++number) {
    const std::string folder = scratch.run_folder() + "/" + folder_name(number);
    const bool held = std::find(c.held.begin(), c.held.end(), number) != c.held.end();
    EXPECT_EQ(exists(folder + "/cache"), !held) << folder;
    // The lock file must remain in a held folder, since it belongs to the holder and not to the
    // run that gave up. In a folder that was compiled, none may be left behind.
    EXPECT_EQ(exists(folder + "/.cache-lock"), held) << folder;
    if (!held) {
      EXPECT_EQ(dirbake::testing::read_file(folder + "/cache"), clean_cache) << folder;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(table, held_folders, ::testing::ValuesIn(held_cases),
                         [](const ::testing::TestParamInfo<held_case>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and no name twice; the names in the table must keep to that.
                           return std::string(info.param.name);
                         });

// Let go while the run waits, a held folder is compiled then, its line
// still after the others', and the rest of the wait is not waited out.
TEST(folder_lock, a_folder_let_go_during_the_wait_is_compiled_after_the_others) {
  if (dirbake::testing::windows_program) {
    GTEST_SKIP() << "flock is a POSIX matter";
  }
  // Tries both values of the flag that let_go() takes. The outcome must be the same: the folder
  // compiled and no lock file left.
  for (const bool name_removed_first : {true, false}) {
    const scratch_directory scratch;
    std::vector<std::string> folders;
    for (int number = 0; number < 3; ++number) {
      folders.push_back(scratch.run_folder() + "/" + folder_name(number));
      ASSERT_EQ(mkdir(folders.back().c_str(), 0755), 0);
      ASSERT_TRUE(dirbake::testing::write_file(folders.back() + "/menu", clean_menu));
    }
    // The middle folder is held, so its line coming last shows that the order is that of
    // completion after the wait and not that of the names.
    held_folder_lock held(folders[1]);
    const auto start = std::chrono::steady_clock::now();
    // A wait of 60 seconds is longer than the 30 allowed below, so the test can pass only if the
    // run takes the folder when it is let go.
    running_program run(scratch, {"-j", "1", "--lock-wait", "60", "-r", "."});
    // Once both free folders have their caches, only the held one is left to the run. The limit of
    // 30 seconds keeps the test from hanging if they never come.
    while (!(exists(folders[0] + "/cache") && exists(folders[2] + "/cache")) &&
           seconds_since(start) < 30) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Gives a run that would end early, or compile despite the lock, the time to do so before the
    // two checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(run.has_ended());
    EXPECT_FALSE(exists(folders[1] + "/cache"));
    held.let_go(name_removed_first);

    // Nothing was skipped in the end, so the status is 0, unlike that of a run whose wait ran out.
    EXPECT_EQ(run.wait(), 0) << run.standard_output();
    EXPECT_LT(seconds_since(start), 30.0);
    EXPECT_EQ(dirbake::testing::after_banner(run.standard_output()),
              "./f00: Compiled 4 lines.\n./f02: Compiled 4 lines.\n./f01: Compiled 4 lines.\n");
    EXPECT_EQ(dirbake::testing::read_file(folders[1] + "/cache"), clean_cache);
    EXPECT_FALSE(exists(held.path())) << "the lock file outlived the run";
  }
}

// A lock of the lock file as /proc/locks shows it: a line for the lock
// held, and one marked "->" for each that waits for it.
bool another_run_waits(const std::string& lock_file) {
  struct stat status;
  // Without the lock file nobody can be waiting for it; callers poll, so they simply ask again.
  if (stat(lock_file.c_str(), &status) != 0) {
    return false;
  }
  // The kernel writes the file as major:minor:inode followed by a space. With the colon and the
  // space around it, inode 12 is looked for as ":12 " and matches neither 123 nor 312.
  const std::string inode = ":" + std::to_string(status.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // All three must stand on the same line: a waiter, a lock made by flock rather than by fcntl,
    // and this file.
    if (line.find("->") != std::string::npos && line.find("FLOCK") != std::string::npos &&
        line.find(inode) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// As when cron overlaps cron: a run without arguments waits for the other
// to let go of the folder, however long, as it always did, and is the only
// run that does; the lock file goes with the last run.
TEST(folder_lock, a_plain_run_waits_for_the_folder) {
  if (dirbake::testing::windows_program) {
    GTEST_SKIP() << "flock is a POSIX matter";
  }
  if (access("/proc/locks", R_OK) != 0) {
    GTEST_SKIP() << "no /proc/locks to see the waiting run in";
  }
  for (const bool name_removed_first : {true, false}) {
    const scratch_directory scratch;
    const std::string folder = scratch.run_folder() + "/a";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(dirbake::testing::write_file(folder + "/menu", clean_menu));
    held_folder_lock held(folder);

    dirbake::testing::run_settings settings;
    // A run without arguments compiles the folder it is started in, so the program has to be
    // started inside "a".
    settings.wrapper = run_in("a");
    running_program run(scratch, {}, settings);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits for the kernel itself to list a waiter. A fixed sleep could not tell a run that is
    // blocked on the lock from one that has not yet started.
    while (!another_run_waits(held.path()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Asked once more because the loop also ends when the deadline has passed.
    EXPECT_TRUE(another_run_waits(held.path()));
    // Longer than any wait of a run given folders.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(run.has_ended());
    EXPECT_FALSE(exists(folder + "/cache")) << "compiled while the lock was held";

    held.let_go(name_removed_first);
    EXPECT_EQ(run.wait(), 0);
    // A run without arguments prints its line without a folder name in front.
    EXPECT_EQ(dirbake::testing::after_banner(run.standard_output()), "Compiled 4 lines.\n");
    EXPECT_EQ(dirbake::testing::read_file(folder + "/cache"), clean_cache);
    EXPECT_FALSE(exists(held.path())) << "the lock file outlived the run";
  }
}

// A re-run that changes nothing takes no lock and makes and removes no file,
// so that nothing another user holds can hold it up.
TEST(folder_lock, is_not_taken_by_a_run_that_changes_nothing) {
  // The system calls of a launcher or of a program for Windows would be mixed with the program's
  // own and prove nothing about it.
  if (dirbake::testing::windows_program || dirbake::testing::program_has_launcher()) {
    GTEST_SKIP() << "strace watches a native program";
  }
  if (std::system("strace -V >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no strace";
  }
  const scratch_directory scratch;
  // Half of the menus give warnings, since a menu that warns must count as unchanged just as a
  // clean one does.
  for (int number = 0; number < 10; ++number) {
    const std::string folder = scratch.run_folder() + "/" + folder_name(number);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(dirbake::testing::write_file(folder + "/menu",
                                             number % 2 == 0 ? clean_menu : menu_with_warnings));
  }
  ASSERT_EQ(run_program(scratch, {"-q", "-r", "."}).exit_status, 0);
  // Kept at the top of the scratch directory and not in the folder that the run walks.
  const std::string trace = scratch.top() + "/trace";
  // With -f the calls of the job threads are recorded as well. Only calls that lock, open, make,
  // remove or rename files are traced, which are the ones looked for below.
  const program_result again =
      run_program(scratch, {"-q", "-r", "."},
                  {"strace", "-f", "-qq", "-o", trace, "-e",
                   "trace=flock,openat,open,creat,unlink,unlinkat,rename,renameat,renameat2"});
  EXPECT_EQ(again.exit_status, 0);
  const std::string traced = dirbake::testing::read_file(trace);
  // The checks after this one look for things that must be absent and would all pass on an empty
  // trace. Opening the menus has to show up first.
  ASSERT_NE(traced.find("openat("), std::string::npos) << "strace saw nothing";
  EXPECT_EQ(traced.find("flock("), std::string::npos);
  // Covers the lock file .cache-lock and any other file whose name starts the same way.
  EXPECT_EQ(traced.find(".cache-"), std::string::npos);
  EXPECT_EQ(traced.find("O_CREAT"), std::string::npos);
  EXPECT_EQ(traced.find("unlink"), std::string::npos);
  EXPECT_EQ(traced.find("rename"), std::string::npos);
}

// Deeper than a path may be long: the walk works from descriptors, so the
// folders at the bottom are compiled too.
TEST(deep_tree, deeper_than_a_path_may_be_long_is_compiled_to_the_bottom) {
  if (dirbake::testing::windows_program) {
    GTEST_SKIP() << "paths of this length are a POSIX matter";
  }
  const scratch_directory scratch;
  // 2100 names of one letter with slashes between them make a path of 4199 bytes, more than the
  // 4096 that Linux takes in one path.
  constexpr int depth = 2100;
  // Always the deepest folder made so far. Each level is made and opened relative to it, since the
  // full path soon grows too long to use.
  int folder = open(scratch.run_folder().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  for (int level = 0; level < depth; ++level) {
    ASSERT_EQ(mkdirat(folder, "d", 0755), 0);
    const int below = openat(folder, "d", O_RDONLY | O_DIRECTORY);
    // Closed before the check and before the next level, so that one descriptor is open at a time;
    // keeping all 2100 would run into the usual limit on open files.
    close(folder);
    ASSERT_GE(below, 0);
    folder = below;
  }
  const int menu = openat(folder, "menu", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(write(menu, info_menu.data(), info_menu.size()),
            static_cast<ssize_t>(info_menu.size()));
  close(menu);

  const program_result result = run_program(scratch, {"-r", "d"});

  std::string expected_path = "d";
  // Starts at 1 because the first "d" is already there, which gives as many names as there are
  // levels.
  for (int level = 1; level < depth; ++level) {
    expected_path += "/d";
  }
  EXPECT_EQ(result.exit_status, 0);
  // The menu lies in the lowest folder alone, and the folders above it, having none, print
  // nothing.
  EXPECT_EQ(dirbake::testing::after_banner(result.standard_output),
            expected_path + ": Compiled 1 lines.\n");
  // Filled with zeros and read one byte short of its size, so that the text ends in a zero byte
  // and can be made a string below.
  char cache[64] = {};
  // Opened through the descriptor kept from the way down, as the file cannot be reached by its
  // full path.
  const int cache_file = openat(folder, "cache", O_RDONLY);
  ASSERT_GE(cache_file, 0) << "no cache at the bottom";
  // Comparing the length returned, 8 bytes for info_cache, catches a cache that is cut short, or
  // one with more behind the expected text.
  EXPECT_EQ(read(cache_file, cache, sizeof cache - 1), static_cast<ssize_t>(info_cache.size()));
  close(cache_file);
  close(folder);
  EXPECT_EQ(std::string(cache), info_cache);
}

}  // namespace
