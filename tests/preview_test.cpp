// A preview writes nothing and tells the truth: -n, --diff and --print run
// in trees laid down fresh, whose every file, folder and link must be the
// same after the run (and, where inodes tell, untouched); each folder's line
// must say what the run then does; the diff must be the one GNU diff prints
// for the same two listings; and the listing handed over must be the cache
// a run writes, byte for byte.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"
#include "tree_cases.h"

namespace {

using dirbake::testing::file;
using dirbake::testing::file_state;
using dirbake::testing::folder;
using dirbake::testing::needs;
using dirbake::testing::nobody;
using dirbake::testing::program_result;
using dirbake::testing::read_file;
using dirbake::testing::run_program;
using dirbake::testing::running_program;
using dirbake::testing::scratch_directory;
using dirbake::testing::tree;
using dirbake::testing::tree_case;
using dirbake::testing::with_console_line_breaks;
using dirbake::testing::write_file;

// Four menu lines that compile to the single listing line of cache_a: the count in "Compiled 4
// lines." is of menu lines, while "would make a cache (1 line)" counts the listing. The path
// stands before the type here and after it in menu_abc, so both orders are compiled.
const std::string menu_a = "host h\nname=A\npath=/a.txt\ntype=0\n";
// The type digit and the name run together, then come selector, host and port, parted by tabs and
// ended by CR LF. The menu names no port, so 70 is filled in. Cut to its first 7 bytes, as one row
// does, this leaves "0A\t/a.t", a last line without a line break.
const std::string cache_a = "0A\t/a.txt\th\t70\r\n";
const std::string menu_b = ": B\n";
// An info line has type i, its text, the selector "i" and then two empty fields. The menu's text
// "B" becomes "iB", and the menu's host line is not needed for it.
const std::string cache_b = "iB\ti\t\t\r\n";
const std::string bad_menu = "host h\nname=A\ntype=0\npath=/a\nnmae=B\n";
// A listing that neither menu_a nor bad_menu compiles to. Laid down as the cache before a run, it
// shows by still being there that a failed compile left the cache alone, and it counts as one line
// removed where the menu does compile.
const std::string earlier = "iearlier\ti\t\t\r\n";

// Three items, the middle one changed from the cache before: one line
// added and one removed, and a line added at the end.
const std::string menu_abc =
    "host h\nname=A\ntype=0\npath=/a\nname=B2\ntype=0\npath=/b\nname=C\ntype=0\npath=/c\n"
    "name=D\ntype=1\npath=/d\n";
// Set against the four lines of cache_abc_after, B becomes B2, which is one line removed and one
// added, and D is new at the end. That makes the "2 lines added, 1 removed" expected wherever this
// pair is used.
const std::string cache_abc_before = "0A\t/a\th\t70\r\n0B\t/b\th\t70\r\n0C\t/c\th\t70\r\n";
// The listing menu_abc compiles to. It is what the real run must leave in site/abc/cache and what
// --print must hand over for the same folder, so preview and run are held to the same bytes.
const std::string cache_abc_after =
    "0A\t/a\th\t70\r\n0B2\t/b\th\t70\r\n0C\t/c\th\t70\r\n1D\t/d\th\t70\r\n";
// The whole old listing falls within three lines of a change, so one hunk holds it all: 3 old
// lines (A, B, C) against 4 new ones (A, B2, C, D) give "-1,3 +1,4". Each line keeps its own CR
// before the line feed.
const std::string diff_abc =
    "--- abc/cache\n"
    "+++ abc/cache (new)\n"
    "@@ -1,3 +1,4 @@\n"
    " 0A\t/a\th\t70\r\n"
    "-0B\t/b\th\t70\r\n"
    "+0B2\t/b\th\t70\r\n"
    " 0C\t/c\th\t70\r\n"
    "+1D\t/d\th\t70\r\n";

// A compile that succeeds with a warning: an item that takes its selector
// from the one before.
const std::string menu_with_warning = "host h\nname=A\ntype=0\npath=/a.txt\nname=B\ntype=0\n";
const std::string warning_of_it =
    "w/menu:5: warning: the item \"B\" has no path line of its own and takes the selector "
    "\"/a.txt\" from line 4; add a path line after its name\n";

// Twenty items, so that a change in the middle has context on both sides
// and the hunk's numbers do not start at 1.
std::string numbered_menu(int changed) {
  // Items are numbered from 1, so passing 0 changes none of them. Passing 12 names that one item
  // "Item 12 (new)" and leaves its type and path alone, so that exactly one listing line differs.
  std::string menu = "host h\n";
  for (int item = 1; item <= 20; ++item) {
    menu += "name=Item " + std::to_string(item) + (item == changed ? " (new)" : "") +
            "\ntype=0\npath=/" + std::to_string(item) + "\n";
  }
  return menu;
}
// The listing that numbered_menu compiles to for the same argument. The two must be kept in step:
// a field changed in one alone would make every line differ and spoil the hunks expected of them.
std::string numbered_cache(int changed) {
  std::string cache;
  for (int item = 1; item <= 20; ++item) {
    cache += "0Item " + std::to_string(item) + (item == changed ? " (new)" : "") + "\t/" +
             std::to_string(item) + "\th\t70\r\n";
  }
  return cache;
}
// One line of numbered_cache without a diff mark; the caller puts " ", "-" or "+" before it. With
// item 12 changed, three lines of context on each side reach from 9 to 15, seven lines in both
// listings, hence the "@@ -9,7 +9,7 @@" of the row that uses this.
std::string numbered_line(int item, const char* suffix = "") {
  return "0Item " + std::to_string(item) + suffix + "\t/" + std::to_string(item) + "\th\t70\r\n";
}

// More lines than a preview compares, with the first one changed.
std::string info_lines(int count, const std::string& first) {
  // The first line takes one of the count, so the loop starts at 1: a count of 100001 gives one
  // special line and 100000 lines of "x".
  std::string menu = ": " + first + "\n";
  for (int line = 1; line < count; ++line) {
    menu += ": x\n";
  }
  return menu;
}
std::string info_cache(int count, const std::string& first) {
  std::string cache = "i" + first + "\ti\t\t\r\n";
  for (int line = 1; line < count; ++line) {
    cache += "ix\ti\t\t\r\n";
  }
  return cache;
}
// Must stay above what a preview is willing to compare, or the two rows that use it would get a
// full diff instead of the one line saying that the files differ. Length alone does not bring that
// about: a cache of 700000 lines that changes only at its end is still compared, in a test further
// down.
constexpr int lines_past_the_bound = 100'001;

// A site with a folder of each kind, before a preview and, unchanged, after.
const tree mixed_site = {{"site", folder()},
                         {"site/menu", file(menu_a)},
                         {"site/cache", file(cache_a)},
                         {"site/abc", folder()},
                         {"site/abc/menu", file(menu_abc)},
                         {"site/abc/cache", file(cache_abc_before)},
                         {"site/bad", folder()},
                         {"site/bad/menu", file(bad_menu)},
                         {"site/bad/cache", file(earlier)},
                         {"site/fresh", folder()},
                         {"site/fresh/menu", file(menu_b)},
                         {"site/notes", folder()},
                         {"site/notes/notes.txt", file("notes")}};
// The folders come in the order site, abc, bad, fresh. The folder notes has no menu and gets no
// line in a walk, though naming it outright is an error. The one failure in bad does not stop the
// walk before fresh, but makes the exit status 1.
const std::string mixed_site_lines =
    "site: would stay as it is\n"
    "site/abc: would change (2 lines added, 1 removed)\n"
    "site/bad/menu:5: error: \"nmae\" is not a keyword (name, type, path, host, port, \":\"); did "
    "you mean \"name\"?\nsite/bad: Fatal error on line 5: nmae? (cache left as it was)\n"
    "site/fresh: would make a cache (1 line)\n";

// Each row gives its name, the tree laid down, the arguments, the expected standard output, the
// exit status and the tree expected afterwards. That last tree repeats the first, since a preview
// changes nothing; the entries may come in another order. Some rows add the text expected on
// standard error, a flag that is false for runs with -q or --print, and what the machine must
// provide, such as needs::posix for FIFOs and links.
const tree_case cases[] = {
    {"a_folder_without_a_cache_would_get_one",
     {{"a", folder()}, {"a/menu", file(menu_a)}},
     {"-n", "a"},
     "a: would make a cache (1 line)\n",
     0,
     {{"a", folder()}, {"a/menu", file(menu_a)}}},
    {"an_unchanged_cache_would_stay",
     {{"a", folder()}, {"a/menu", file(menu_a)}, {"a/cache", file(cache_a)}},
     {"--dry-run", "a"},
     "a: would stay as it is\n",
     0,
     {{"a", folder()}, {"a/menu", file(menu_a)}, {"a/cache", file(cache_a)}}},
    {"a_changed_cache_would_change_by_the_lines_counted",
     {{"abc", folder()}, {"abc/menu", file(menu_abc)}, {"abc/cache", file(cache_abc_before)}},
     {"-n", "abc"},
     "abc: would change (2 lines added, 1 removed)\n",
     0,
     {{"abc", folder()}, {"abc/cache", file(cache_abc_before)}, {"abc/menu", file(menu_abc)}}},
    {"a_cache_cut_short_would_be_mended",
     {{"a", folder()}, {"a/menu", file(menu_a)}, {"a/cache", file(cache_a.substr(0, 7))}},
     {"-n", "a"},
     "a: would change (1 line added, 1 removed)\n",
     0,
     {{"a", folder()}, {"a/menu", file(menu_a)}, {"a/cache", file(cache_a.substr(0, 7))}}},
    {"a_failing_menu_says_what_the_compile_says",
     {{"b", folder()}, {"b/menu", file(bad_menu)}, {"b/cache", file(earlier)}},
     {"-n", "b"},
     "b/menu:5: error: \"nmae\" is not a keyword (name, type, path, host, port, \":\"); did you "
     "mean \"name\"?\nb: Fatal error on line 5: nmae? (cache left as it was)\n",
     1,
     {{"b", folder()}, {"b/cache", file(earlier)}, {"b/menu", file(bad_menu)}}},
    {"a_failing_menu_without_a_cache",
     {{"b", folder()}, {"b/menu", file(bad_menu)}},
     {"-n", "b"},
     "b/menu:5: error: \"nmae\" is not a keyword (name, type, path, host, port, \":\"); did you "
     "mean \"name\"?\nb: Fatal error on line 5: nmae? (no cache made)\n",
     1,
     {{"b", folder()}, {"b/menu", file(bad_menu)}}},
    {"a_folder_without_a_menu",
     {{"a", folder()}},
     {"-n", "a", "nowhere"},
     "a: Error opening menu file.\nnowhere: Error opening menu file.\n",
     1,
     {{"a", folder()}}},
    {"warnings_come_before_the_folders_line",
     {{"w", folder()}, {"w/menu", file(menu_with_warning)}},
     {"-n", "w"},
     warning_of_it + "w: would make a cache (2 lines)\n",
     0,
     {{"w", folder()}, {"w/menu", file(menu_with_warning)}}},
    {"a_site_with_a_folder_of_each_kind",
     mixed_site,
     {"-n", "-r", "site"},
     mixed_site_lines,
     1,
     mixed_site},
    {"the_number_of_jobs_changes_nothing",
     mixed_site,
     {"-n", "-j", "3", "-r", "site"},
     mixed_site_lines,
     1,
     mixed_site},
    {"quiet_prints_only_the_failures",
     mixed_site,
     {"-q", "-n", "-r", "site"},
     "site/bad/menu:5: error: \"nmae\" is not a keyword (name, type, path, host, port, \":\"); did "
     "you mean \"name\"?\nsite/bad: Fatal error on line 5: nmae? (cache left as it was)\n",
     1,
     mixed_site,
     "",
     false},
    {"a_tree_without_a_menu_says_so",
     {{"empty", folder()}},
     {"-n", "-r", "empty"},
     "empty: No menu found.\n",
     1,
     {{"empty", folder()}}},
    {"a_cache_that_is_a_folder_cannot_be_opened",
     {{"a", folder()}, {"a/menu", file(menu_a)}, {"a/cache", folder()}},
     {"-n", "a"},
     "a: Error opening cache file.\n",
     1,
     {{"a", folder()}, {"a/cache", folder()}, {"a/menu", file(menu_a)}}},
    {"a_fifo_cache_found_by_a_walk_is_left_alone",
     {{"a", folder()}, {"a/menu", file(menu_a)}, {"a/cache", file_state::fifo()}},
     {"-n", "-r", "a"},
     "a: Error opening cache file. (cache is not a regular file; left alone)\n",
     1,
     {{"a", folder()}, {"a/cache", file_state::fifo()}, {"a/menu", file(menu_a)}},
     "",
     true,
     needs::posix},
    // Opened for writing, the FIFO would wait for a reader: it is not
    // opened at all.
    {"a_fifo_cache_named_would_be_written_into",
     {{"a", folder()}, {"a/menu", file(menu_a)}, {"a/cache", file_state::fifo()}},
     {"-n", "a"},
     "a: would write 1 line into cache, which is not a regular file\n",
     0,
     {{"a", folder()}, {"a/cache", file_state::fifo()}, {"a/menu", file(menu_a)}},
     "",
     true,
     needs::posix},
    {"a_cache_linked_to_a_file_of_ones_own_is_compared_through_the_link",
     {{"a", folder()},
      {"a/menu", file(menu_a)},
      {"a/listing.txt", file(earlier)},
      {"a/cache", file_state::link_to("listing.txt")}},
     {"-n", "a"},
     "a: would change (1 line added, 1 removed)\n",
     0,
     {{"a", folder()},
      {"a/cache", file_state::link_to("listing.txt")},
      {"a/listing.txt", file(earlier)},
      {"a/menu", file(menu_a)}},
     "",
     true,
     needs::posix},
    {"a_cache_linked_to_nothing_in_a_folder_named_would_be_made",
     {{"a", folder()}, {"a/menu", file(menu_a)}, {"a/cache", file_state::link_to("gone.txt")}},
     {"-n", "a"},
     "a: would make a cache (1 line)\n",
     0,
     {{"a", folder()}, {"a/cache", file_state::link_to("gone.txt")}, {"a/menu", file(menu_a)}},
     "",
     true,
     needs::posix},
    {"the_diff_of_a_changed_cache",
     {{"abc", folder()}, {"abc/menu", file(menu_abc)}, {"abc/cache", file(cache_abc_before)}},
     {"--diff", "abc"},
     "abc: would change (2 lines added, 1 removed)\n" + diff_abc,
     0,
     {{"abc", folder()}, {"abc/cache", file(cache_abc_before)}, {"abc/menu", file(menu_abc)}}},
    {"the_diff_of_a_new_cache_adds_every_line",
     {{"abc", folder()}, {"abc/menu", file(menu_abc)}},
     {"--diff", "abc"},
     "abc: would make a cache (4 lines)\n--- abc/cache\n+++ abc/cache (new)\n@@ -0,0 +1,4 @@\n"
     "+0A\t/a\th\t70\r\n+0B2\t/b\th\t70\r\n+0C\t/c\th\t70\r\n+1D\t/d\th\t70\r\n",
     0,
     {{"abc", folder()}, {"abc/menu", file(menu_abc)}}},
    {"a_diff_in_the_middle_of_a_listing_is_numbered_from_its_context",
     {{"n", folder()}, {"n/menu", file(numbered_menu(12))}, {"n/cache", file(numbered_cache(0))}},
     {"--diff", "n"},
     "n: would change (1 line added, 1 removed)\n--- n/cache\n+++ n/cache (new)\n"
     "@@ -9,7 +9,7 @@\n " +
         numbered_line(9) + " " + numbered_line(10) + " " + numbered_line(11) + "-" +
         numbered_line(12) + "+" + numbered_line(12, " (new)") + " " + numbered_line(13) + " " +
         numbered_line(14) + " " + numbered_line(15),
     0,
     {{"n", folder()}, {"n/cache", file(numbered_cache(0))}, {"n/menu", file(numbered_menu(12))}}},
    {"the_diff_says_when_the_old_cache_ends_without_a_line_break",
     {{"a", folder()}, {"a/menu", file(menu_a)}, {"a/cache", file("iearlier\ti\t\t")}},
     {"--diff", "a"},
     "a: would change (1 line added, 1 removed)\n--- a/cache\n+++ a/cache (new)\n"
     "@@ -1 +1 @@\n-iearlier\ti\t\t\n\\ No newline at end of file\n+" +
         cache_a,
     0,
     {{"a", folder()}, {"a/cache", file("iearlier\ti\t\t")}, {"a/menu", file(menu_a)}}},
    // Text from a menu or an old cache sends no terminal its escapes.
    {"the_diff_shows_control_bytes_escaped",
     {{"a", folder()},
      {"a/menu", file(": \x1b]0;owned\x07\n")},
      {"a/cache", file("i\x1b[2Jold\ti\t\t\r\n")}},
     {"--diff", "a"},
     "a: would change (1 line added, 1 removed)\n--- a/cache\n+++ a/cache (new)\n"
     "@@ -1 +1 @@\n-i\\x1b[2Jold\ti\t\t\r\n+i\\x1b]0;owned\\x07\ti\t\t\r\n",
     0,
     {{"a", folder()},
      {"a/cache", file("i\x1b[2Jold\ti\t\t\r\n")},
      {"a/menu", file(": \x1b]0;owned\x07\n")}}},
    {"no_diff_for_a_cache_that_stays_nor_for_a_menu_that_fails",
     mixed_site,
     {"--diff", "site", "site/bad"},
     "site: would stay as it is\nsite/bad/menu:5: error: \"nmae\" is not a keyword (name, type, "
     "path, host, port, \":\"); did you mean \"name\"?\nsite/bad: Fatal error on line 5: nmae? "
     "(cache left as it was)\n",
     1,
     mixed_site},
    {"a_listing_too_long_to_compare_tells_where_it_changes",
     {{"big", folder()},
      {"big/menu", file(info_lines(lines_past_the_bound, "new"))},
      {"big/cache", file(info_cache(lines_past_the_bound, "old"))}},
     {"--diff", "big"},
     "big: would change from line 1 on (too large to compare)\n"
     "Files big/cache and big/cache (new) differ\n",
     0,
     {{"big", folder()},
      {"big/cache", file(info_cache(lines_past_the_bound, "old"))},
      {"big/menu", file(info_lines(lines_past_the_bound, "new"))}}},
    {"a_new_listing_too_long_to_show",
     {{"big", folder()}, {"big/menu", file(info_lines(lines_past_the_bound, "new"))}},
     {"--diff", "big"},
     "big: would make a cache (100001 lines)\nFiles big/cache and big/cache (new) differ\n",
     0,
     {{"big", folder()}, {"big/menu", file(info_lines(lines_past_the_bound, "new"))}}},
};

DIRBAKE_TREE_CASE_TABLE(preview, cases);

// What root finds in a user's folder, and what a user finds in folders of
// their own that take no new file: the preview says what the run says.
file_state users(file_state state) {
  // The owner given here is the same account that the last rows of the table below name after
  // needs::root. In those rows the folder and the program's user belong together, while in the
  // others root meets a folder that is not its own.
  return state.owned_by(nobody);
}
// These bytes appear in no expected output, so a diff that read through the link would fail the
// row. They are expected again in the tree afterwards, with mode 0600, so a write through the link
// would fail it too.
const std::string secret_bytes = "root's own, for root's eyes\n";

// These rows need root to hand files to other owners. The expected trees name an owner or a mode
// where the row turns on it: the cache owned by 0 must still be owned by 0 after a preview that
// says it would be given away. One row lists "mine" twice, first as a plain folder and, after its
// menu, with mode 0555, so its entries are meant to be applied in the order written.
const tree_case shared_host_cases[] = {
    {"a_users_cache_linked_to_a_root_only_file_is_left_alone",
     {{"secret", folder().with_mode(0700)},
      {"secret/file", file(secret_bytes).with_mode(0600)},
      {"alice", users(folder())},
      {"alice/menu", users(file(menu_a))},
      {"alice/cache", users(file_state::link_to("../secret/file"))}},
     {"--diff", "alice"},
     "alice: Error opening cache file. (cache is a link to a file of another owner; left "
     "alone)\n",
     1,
     {{"secret", folder()},
      {"secret/file", file(secret_bytes).with_mode(0600)},
      {"alice", folder()},
      {"alice/cache", file_state::link_to("../secret/file")},
      {"alice/menu", file(menu_a)}},
     "",
     true,
     needs::root},
    // The listing is handed over only where the run would write it.
    {"print_hands_over_nothing_where_the_cache_is_left_alone",
     {{"secret", folder().with_mode(0700)},
      {"secret/file", file(secret_bytes).with_mode(0600)},
      {"alice", users(folder())},
      {"alice/menu", users(file(menu_a))},
      {"alice/cache", users(file_state::link_to("../secret/file"))}},
     {"--print", "alice"},
     "",
     1,
     {{"secret", folder()},
      {"secret/file", file(secret_bytes).with_mode(0600)},
      {"alice", folder()},
      {"alice/cache", file_state::link_to("../secret/file")},
      {"alice/menu", file(menu_a)}},
     "alice: Error opening cache file. (cache is a link to a file of another owner; left "
     "alone)\n",
     false,
     needs::root},
    {"a_cache_root_made_in_a_users_folder_would_be_given_to_the_user",
     {{"alice", users(folder())},
      {"alice/menu", users(file(menu_a))},
      {"alice/cache", file(cache_a).owned_by(0)}},
     {"-n", "alice"},
     "alice: would stay as it is, but be given to the folder's owner\n",
     0,
     {{"alice", folder()},
      {"alice/cache", file(cache_a).owned_by(0)},
      {"alice/menu", file(menu_a)}},
     "",
     true,
     needs::root},
    {"a_users_changed_cache_stays_theirs",
     {{"alice", users(folder())},
      {"alice/menu", users(file(menu_abc))},
      {"alice/cache", users(file(cache_abc_before))}},
     {"-n", "alice"},
     "alice: would change (2 lines added, 1 removed)\n",
     0,
     {{"alice", folder()},
      {"alice/cache", users(file(cache_abc_before))},
      {"alice/menu", file(menu_abc)}},
     "",
     true,
     needs::root},
    {"a_folder_of_ones_own_that_takes_no_new_file",
     {{"mine", users(folder())},
      {"mine/menu", users(file(menu_a))},
      {"mine", folder().with_mode(0555)}},
     {"-n", "mine"},
     "mine: Error opening cache file.\n",
     1,
     {{"mine", folder().with_mode(0555)}, {"mine/menu", file(menu_a)}},
     "",
     true,
     needs::root,
     {{}, nobody}},
    {"a_cache_of_ones_own_that_may_not_be_written",
     {{"mine", users(folder())},
      {"mine/menu", users(file(menu_a))},
      {"mine/cache", users(file(cache_a)).with_mode(0444)}},
     {"-n", "mine"},
     "mine: Error opening cache file.\n",
     1,
     {{"mine", folder()},
      {"mine/cache", file(cache_a).with_mode(0444)},
      {"mine/menu", file(menu_a)}},
     "",
     true,
     needs::root,
     {{}, nobody}},
    {"a_cache_of_ones_own_that_may_not_be_read",
     {{"mine", users(folder())},
      {"mine/menu", users(file(menu_a))},
      {"mine/cache", users(file(cache_a)).with_mode(0200)}},
     {"-n", "mine"},
     "mine: would replace cache, which cannot be read, with 1 line\n",
     0,
     {{"mine", folder()},
      {"mine/cache", file(cache_a).with_mode(0200)},
      {"mine/menu", file(menu_a)}},
     "",
     true,
     needs::root,
     {{}, nobody}},
};

DIRBAKE_TREE_CASE_TABLE(preview_on_a_shared_host, shared_host_cases);

// Every entry below a folder as lstat sees it, times and inode included:
// the same after a run only if nothing was written, renamed, made or
// deleted, and no mode or owner changed.
std::map<std::string, std::string> stamps_below(const std::string& top) {
  // Keyed by path, so that comparing two of these maps finds a file that was added or removed as
  // well as one whose stamp changed.
  std::map<std::string, std::string> stamps;
  for (const auto& [path, state] : dirbake::testing::tree_found(top, {})) {
    struct stat status;
    // With lstat a link is stamped as itself and not as the file it points to. An entry that
    // cannot be read is left out, which makes the map unequal to an earlier one that had it.
    if (lstat((top + "/" + path).c_str(), &status) != 0) {
      continue;
    }
    // The inode tells a file replaced by one with the same bytes, and the time of change tells a
    // rewrite, a change of mode or a change of owner even where the time of modification was put
    // back. The time of access is left out, because reading a menu or a cache may move it. The
    // text is only compared, so the nanoseconds need no leading zeros.
    stamps[path] =
        std::to_string(status.st_ino) + " " + std::to_string(status.st_mode) + " " +
        std::to_string(status.st_uid) + " " + std::to_string(status.st_size) + " " +
        std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) + " " +
        std::to_string(status.st_ctim.tv_sec) + "." + std::to_string(status.st_ctim.tv_nsec);
  }
  return stamps;
}

TEST(preview, touches_no_file_whatever_it_is_asked) {
  if (dirbake::testing::windows_program) {
    // The rows of the tables above still compare contents before and after on such a system; only
    // the finer proof by inode and time is given up.
    GTEST_SKIP() << "inodes and times of change are a POSIX matter";
  }
  const scratch_directory scratch;
  dirbake::testing::lay_down_tree(scratch.run_folder(), mixed_site);
  // Taken once, before the first run, and used for all of them: a file touched by one run fails
  // the comparison for that run and for those after it.
  const auto before = stamps_below(scratch.run_folder());
  // Chosen to reach each kind of folder and each way of asking: a walk with and without several
  // jobs, and --print for a cache that would change, one that would be made and a menu that fails.
  const std::vector<std::vector<std::string>> runs = {{"-n", "-r", "site"},
                                                      {"--diff", "-j", "4", "-r", "site"},
                                                      {"--print", "site/abc"},
                                                      {"--print", "site/fresh"},
                                                      {"--print", "site/bad"}};
  for (const std::vector<std::string>& arguments : runs) {
    const program_result result = run_program(scratch, arguments);
    // Status 2 is what a refused command line gives. A refused run touches nothing either, so
    // without this check a mistyped option would let the test pass without previewing anything.
    // Status 1 is let through, since site/bad fails by design.
    EXPECT_NE(result.exit_status, 2) << result.standard_error;
    EXPECT_EQ(stamps_below(scratch.run_folder()), before) << arguments.front();
  }
}

// The preview's lines against what the run after it does: a failure is
// the same line, a change is made, and a cache that would stay is the
// same file after the run.
TEST(preview, tells_what_the_run_then_does) {
  const scratch_directory scratch;
  const std::string top = scratch.run_folder();
  dirbake::testing::lay_down_tree(top, mixed_site);
  // The preview has to come before the run. Afterwards abc and fresh have their new caches, and a
  // preview would say that they stay as they are, as the third run below confirms.
  const program_result preview = run_program(scratch, {"-n", "-r", "site"});
  const program_result run = run_program(scratch, {"-r", "site"});
  EXPECT_EQ(dirbake::testing::after_banner(preview.standard_output),
            with_console_line_breaks(mixed_site_lines));
  // The counts are of menu lines, unlike those of the preview: menu_abc has a host line and four
  // items of three lines each, which makes 13, though its cache gets 4 lines. The failure of
  // site/bad must read the same as in the preview, up to the note that the cache was left.
  EXPECT_EQ(
      dirbake::testing::after_banner(run.standard_output),
      with_console_line_breaks("site: Compiled 4 lines.\n"
                               "site/abc: Compiled 13 lines.\n"
                               "site/bad/menu:5: error: \"nmae\" is not a keyword (name, type, "
                               "path, host, port, \":\"); did you mean \"name\"?\nsite/bad: Fatal "
                               "error on line 5: nmae? (cache left as it "
                               "was)\n"
                               "site/fresh: Compiled 1 lines.\n"));
  // Both are 1 because of site/bad, so a script can learn from the preview's status how the run
  // would end.
  EXPECT_EQ(preview.exit_status, run.exit_status);
  EXPECT_EQ(read_file(top + "/site/abc/cache"), cache_abc_after);
  EXPECT_EQ(read_file(top + "/site/fresh/cache"), cache_b);
  // The preview promised "cache left as it was"; this holds the real run to that promise, where
  // the two lines above hold it to the changes announced.
  EXPECT_EQ(read_file(top + "/site/bad/cache"), earlier);
  // Once compiled, every cache would stay.
  const program_result again = run_program(scratch, {"-n", "-r", "site"});
  // The folder that fails goes on failing with the same message, since its menu has not changed.
  // The others compare the cache just written with a new compile, so this also shows that
  // compiling the same menu twice gives the same bytes.
  EXPECT_EQ(
      dirbake::testing::after_banner(again.standard_output),
      with_console_line_breaks("site: would stay as it is\n"
                               "site/abc: would stay as it is\n"
                               "site/bad/menu:5: error: \"nmae\" is not a keyword (name, type, "
                               "path, host, port, \":\"); did you mean \"name\"?\nsite/bad: Fatal "
                               "error on line 5: nmae? (cache left as it "
                               "was)\n"
                               "site/fresh: would stay as it is\n"));
}

// The listing goes to standard output as its bytes, CR LF and all, also
// where the console turns line feeds into CR LF; the folder's line goes to
// standard error.
struct print_case {
  // Shown by SCOPED_TRACE when a check fails, to tell which row it was; the rows share one test.
  const char* name;
  std::vector<std::string> arguments;
  // Compared with standard output as it stands, with no console line breaks put in. It is empty
  // for a menu that fails or is not there, so half a listing is never handed over.
  std::string listing;
  // The folder's line, or the messages of a failure. It is only compared where judge_stderr says
  // that standard error can be judged.
  std::string error_output;
  int exit_status;
};

TEST(preview, print_hands_over_the_listing_and_writes_nothing) {
  // The rows with -q show what quiet means here: the line about the change goes away, but the
  // listing and the messages of a failure stay. The option is given once before --print and once
  // after it, and must work in both places. An unchanged cache is still handed over in full.
  const print_case print_cases[] = {
      {"changed",
       {"--print", "site/abc"},
       cache_abc_after,
       "site/abc: would change (2 lines added, 1 removed)\n",
       0},
      {"new", {"--print", "site/fresh"}, cache_b, "site/fresh: would make a cache (1 line)\n", 0},
      {"unchanged", {"--print", "site"}, cache_a, "site: would stay as it is\n", 0},
      {"quiet", {"-q", "--print", "site/abc"}, cache_abc_after, "", 0},
      {"failing",
       {"--print", "site/bad"},
       "",
       "site/bad/menu:5: error: \"nmae\" is not a keyword (name, type, path, host, port, \":\"); "
       "did you mean \"name\"?\nsite/bad: Fatal error on line 5: nmae? (cache left as it was)\n",
       1},
      {"quiet_and_failing",
       {"--print", "-q", "site/bad"},
       "",
       "site/bad/menu:5: error: \"nmae\" is not a keyword (name, type, path, host, port, \":\"); "
       "did you mean \"name\"?\nsite/bad: Fatal error on line 5: nmae? (cache left as it was)\n",
       1},
      {"without_a_menu",
       {"--print", "site/notes"},
       "",
       "site/notes: Error opening menu file.\n",
       1},
      {"nowhere", {"--print", "nowhere"}, "", "nowhere: Error opening menu file.\n", 1},
  };
  for (const print_case& c : print_cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a tree of its own, so that a file changed by one row cannot alter what the
    // next one finds.
    const scratch_directory scratch;
    dirbake::testing::lay_down_tree(scratch.run_folder(), mixed_site);
    const program_result result = run_program(scratch, c.arguments);
    // Unlike the other tests, this one strips no banner first: anything printed before or after
    // the listing would end up in the file or pipe that takes it, and must fail here.
    EXPECT_EQ(result.standard_output, c.listing);
    if (dirbake::testing::judge_stderr) {
      EXPECT_EQ(result.standard_error, c.error_output);
    }
    EXPECT_EQ(result.exit_status, c.exit_status);
    // The tree is a list of paths and states; as a map it can be looked up by path and has one
    // fixed order, so that the two descriptions compared below list their entries alike.
    const std::map<std::string, file_state> expected(mixed_site.begin(), mixed_site.end());
    EXPECT_EQ(dirbake::testing::describe_tree(
                  dirbake::testing::tree_found(scratch.run_folder(), expected)),
              dirbake::testing::describe_tree(expected));
  }
}

// Printed when a preview cannot be combined as asked: on standard error,
// and the pointer to --help, with status 2 and no file touched.
TEST(preview, cannot_be_combined_with_a_check_a_watch_or_many_folders) {
  // The options are tried in both orders, a preview before --check or --watch and after it, so
  // that the refusal cannot depend on which is read first. Two folders and -r are refused for
  // --print with the same words, because either could bring several listings into one output.
  const struct {
    std::vector<std::string> arguments;
    std::string complaint;
  } refused[] = {
      {{"-n", "-c", "site"}, "-n, --diff and --print go with neither --check nor --watch"},
      {{"--check", "--diff", "site"}, "-n, --diff and --print go with neither --check nor --watch"},
      {{"--watch", "-n", "site"}, "-n, --diff and --print go with neither --check nor --watch"},
      {{"--print", "--watch", "site"},
       "-n, --diff and --print go with neither --check nor --watch"},
      {{"--print", "--diff", "site"}, "--print and --diff do not go together"},
      {{"--print", "-r", "site"}, "--print takes a single folder, without -r"},
      {{"--print", "site", "site/abc"}, "--print takes a single folder, without -r"},
  };
  // One tree serves all the rows, as none of them may change it. A row that did would fail its own
  // comparison and those of the rows after it.
  const scratch_directory scratch;
  dirbake::testing::lay_down_tree(scratch.run_folder(), mixed_site);
  const std::string try_help = "Try 'dirbake --help' for more information.\n";
  const std::map<std::string, file_state> expected(mixed_site.begin(), mixed_site.end());
  for (const auto& c : refused) {
    SCOPED_TRACE(c.complaint);
    const program_result result = run_program(scratch, c.arguments);
    EXPECT_EQ(result.exit_status, 2);
    // Not even the banner may be printed, so the arguments have to be judged before any output
    // starts.
    EXPECT_EQ(result.standard_output, "");
    if (dirbake::testing::judge_stderr) {
      EXPECT_EQ(result.standard_error,
                with_console_line_breaks("dirbake: " + c.complaint + "\n" + try_help));
    }
    EXPECT_EQ(dirbake::testing::describe_tree(
                  dirbake::testing::tree_found(scratch.run_folder(), expected)),
              dirbake::testing::describe_tree(expected));
  }
}

bool gnu_diff_is_there() {
  // The status of a pipeline is that of its last command, here grep. Where diff is missing, grep
  // gets no text and ends with 1, so a missing diff and one that is not GNU's both come out as
  // false.
  return std::system("diff --version 2>/dev/null | grep -q GNU") == 0;
}

// What GNU diff prints for the old cache and the new, with the labels a
// preview gives them.
std::string gnu_diff(const std::string& old_path, const std::string& new_path,
                     const std::string& label) {
  // Written next to the compiled listing and not into the folder being previewed, which therefore
  // holds only its menu and its cache when the preview runs.
  const std::string out = new_path + ".diff";
  // The labels take the place of the paths and times that diff -u would print in its two header
  // lines. The single quotes keep the space and brackets of " (new)" from the shell; the paths and
  // label passed in must hold no single quote themselves.
  const std::string command = "diff -u --label '" + label + "' --label '" + label + " (new)' '" +
                              old_path + "' '" + new_path + "' > '" + out + "'";
  // On POSIX, system returns a wait status with the exit code in its second byte, so 256 shifted
  // by 8 gives 1. From diff, 1 means that the files differ, 0 that they are the same and 2 that it
  // failed. Every pair handed in must therefore really differ.
  EXPECT_EQ(std::system(command.c_str()) >> 8, 1) << command;
  return read_file(out);
}

// Counts the lines a diff adds or removes, for the mark '+' or '-'. For diff_abc it gives 2 and 1.
// The note about a missing newline begins with a backslash and is counted for neither.
std::size_t lines_marked(const std::string& diff, char mark) {
  std::size_t count = 0;
  std::size_t start = 0;
  while (start < diff.size()) {
    // A last line without a line feed makes this npos, and substr then takes all that is left; the
    // step at the end of the loop moves to the end of the text, so the loop stops instead of
    // wrapping round to the start.
    const std::size_t end = diff.find('\n', start);
    const std::string line = diff.substr(start, end - start);
    // The two header lines begin with the marks as well and must not be counted. This test can
    // tell them apart because listing lines here begin with a type, a digit or i: a removed line
    // starting with "-- " would look like a header.
    if (!line.empty() && line[0] == mark && line.rfind("--- ", 0) != 0 &&
        line.rfind("+++ ", 0) != 0) {
      ++count;
    }
    start = end == std::string::npos ? diff.size() : end + 1;
  }
  return count;
}

std::string counted(std::size_t count, const char* one, const char* many) {
  // Only 1 takes the singular, so 0 gives "0 lines added". The removed lines need no such choice,
  // since the preview prints just the number and "removed" for them.
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Old caches and menus where diff has a choice to make: lines repeated,
// changes close together and far apart, blank info lines, a line break
// missing, and lines that match nothing.
std::vector<std::pair<std::string, std::string>> diff_pairs() {
  // Each pair holds the old cache and the new menu, not the new cache: the test compiles the menu
  // to get the second listing.
  std::vector<std::pair<std::string, std::string>> pairs;
  // A change near the start has less context than usual before it: with item 3 changed only items
  // 1 and 2 precede it. The next pair does the same at the end, where item 20 has nothing after
  // it.
  pairs.emplace_back(numbered_cache(0), numbered_menu(3));
  pairs.emplace_back(numbered_cache(0), numbered_menu(20));
  pairs.emplace_back(cache_abc_before, menu_abc);
  // Writing E for the earlier line and A for cache_a, the old listing is E E A E and the new one A
  // E E. Keeping A E or keeping E E both leave two lines in place, so two diffs are equally short,
  // and the preview has to pick the one GNU diff picks.
  pairs.emplace_back(earlier + earlier + cache_a + earlier, menu_a + ": earlier\n" + ": earlier\n");
  // An empty info line compiles to "i\ti\t\t\r\n", so the same line stands several times in both
  // listings and can be matched in more than one way.
  pairs.emplace_back("i\ti\t\t\r\ni\ti\t\t\r\n" + cache_a + "i\ti\t\t\r\n",
                     ":\n" + menu_a + ":\n:\n:\n" + ": a\n:\n");
  // The old lines end in a bare line feed, or in nothing for the last, and the new ones in CR LF.
  // No line matches, although they look alike on a terminal, and the diff needs its note about the
  // missing newline.
  pairs.emplace_back("0A\t/a.txt\th\t70\n0B\t/b\th\t70", menu_a + "name=B\ntype=0\npath=/b\n");
  std::string far_apart_menu = "host h\n";
  std::string far_apart_cache;
  for (int item = 0; item < 40; ++item) {
    // Between items 2 and 9 lie six items and the empty line after item 7, seven unchanged lines.
    // That is one more than two contexts of three lines cover, so the hunks stay apart, but only
    // just. Items 30 and 31 are neighbours and share a hunk.
    const bool changed = item == 2 || item == 9 || item == 17 || item == 30 || item == 31;
    far_apart_menu += "name=Item " + std::to_string(item) + (changed ? "!" : "") +
                      "\ntype=1\npath=/" + std::to_string(item % 5) + "\n";
    far_apart_cache +=
        "1Item " + std::to_string(item) + "\t/" + std::to_string(item % 5) + "\th\t70\r\n";
    // Adds the same empty info line to both listings after items 0, 7, 14 and so on, which gives
    // the comparison repeated lines between the items that have names of their own.
    if (item % 7 == 0) {
      far_apart_menu += ":\n";
      far_apart_cache += "i\ti\t\t\r\n";
    }
  }
  pairs.emplace_back(far_apart_cache, far_apart_menu);
  // An empty old cache stands for none at all: the test then writes no cache file into the
  // previewed folder.
  pairs.emplace_back("", menu_abc);
  return pairs;
}

TEST(preview, diff_is_what_gnu_diff_prints_for_the_same_listings) {
  if (!gnu_diff_is_there()) {
    GTEST_SKIP() << "GNU diff is not installed";
  }
  const scratch_directory scratch;
  const std::string top = scratch.run_folder();
  int number = 0;
  for (const auto& [old_cache, menu] : diff_pairs()) {
    const std::string name = "f" + std::to_string(number++);
    SCOPED_TRACE(name);
    const std::string folder_path = top + "/" + name;
    // The menu is compiled for real in this second folder, so that the new listing is at hand for
    // GNU diff while the previewed folder keeps its old cache.
    const std::string compiled = top + "/" + name + "-compiled";
    ASSERT_EQ(mkdir(folder_path.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(compiled.c_str(), 0755), 0);
    ASSERT_TRUE(write_file(folder_path + "/menu", menu));
    ASSERT_TRUE(write_file(compiled + "/menu", menu));
    const bool had_cache = !old_cache.empty();
    if (had_cache) {
      ASSERT_TRUE(write_file(folder_path + "/cache", old_cache));
    }
    ASSERT_EQ(run_program(scratch, {name + "-compiled"}).exit_status, 0);
    // Written even when it is empty, unlike the cache in the previewed folder: GNU diff needs a
    // file to read, and from an empty one it prints the "-0,0" hunk that a preview prints for a
    // new cache.
    ASSERT_TRUE(write_file(top + "/old-" + name, old_cache));
    // The label is the path a preview gives the cache, relative to the folder it runs in, so the
    // header lines agree although the files compared here lie elsewhere.
    const std::string expected_diff =
        gnu_diff(top + "/old-" + name, compiled + "/cache", name + "/cache");
    const std::string new_cache = read_file(compiled + "/cache");
    // The counts are taken from GNU diff's output, so the summary line is checked against the same
    // outside judge as the diff itself. Without an old cache the line counts the whole new listing
    // and speaks of no removed lines.
    const std::string line =
        had_cache ? name + ": would change (" +
                        counted(lines_marked(expected_diff, '+'), "line added", "lines added") +
                        ", " + std::to_string(lines_marked(expected_diff, '-')) + " removed)\n"
                  : name + ": would make a cache (" +
                        counted(lines_marked(expected_diff, '+'), "line", "lines") + ")\n";
    const program_result result = run_program(scratch, {"--diff", name});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(dirbake::testing::after_banner(result.standard_output),
              with_console_line_breaks(line + expected_diff));
    EXPECT_EQ(read_file(folder_path + "/cache"), old_cache);
  }
}

// Past what is held in memory, the listing is compiled a second time
// straight to standard output, and memory does not grow with it.
constexpr int long_listing_lines = 700'000;
// With 60 characters of text a listing line is 67 bytes long: i, the text, a tab, i, two tabs, CR
// and LF. Times 700000 that is 46,900,000 bytes, the 47 MB that the limits on memory below are set
// against.
const std::string long_line_text(60, 'x');

// Written a line at a time, so that this process is small when it starts
// the program, whose peak memory then counts from there.
bool write_long_menu(const std::string& path) {
  std::ofstream menu(path, std::ios::binary);
  for (int line = 0; line < long_listing_lines; ++line) {
    menu << ": " << long_line_text << "\n";
  }
  // The stream buffers what it is given, so a full disk may show only at the flush. Without it the
  // caller could go on with a menu cut short and blame the program for a short listing.
  return static_cast<bool>(menu.flush());
}

bool is_long_listing(const std::string& listing) {
  const std::string line = "i" + long_line_text + "\ti\t\t\r\n";
  // Checked first, so that the loop below can step by whole lines and end exactly at the end of
  // the text.
  if (listing.size() != line.size() * long_listing_lines) {
    return false;
  }
  for (std::size_t at = 0; at < listing.size(); at += line.size()) {
    // Compares in place, one line at a time, so that no second listing of 47 MB has to be built
    // for it.
    if (listing.compare(at, line.size(), line) != 0) {
      return false;
    }
  }
  return true;
}

// The program's own peak memory, in KiB.
long peak_memory_of(const scratch_directory& scratch, const std::vector<std::string>& arguments,
                    program_result& result) {
  // The result goes out through the parameter and the peak is returned, so the output and the
  // memory that a test judges belong to the same run.
  result = run_program(scratch, arguments);
  return result.peak_memory_kib;
}

TEST(preview, print_of_a_listing_longer_than_what_is_held) {
  const scratch_directory scratch;
  const std::string top = scratch.run_folder();
  ASSERT_EQ(mkdir((top + "/big").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((top + "/small").c_str(), 0755), 0);
  ASSERT_TRUE(write_long_menu(top + "/big/menu"));
  ASSERT_TRUE(write_file(top + "/small/menu", menu_a));
  program_result small;
  program_result big;
  // The small run gives the base that the big one is measured against. It goes first because the
  // big run leaves its 47 MB listing in this process, and a program started after that would begin
  // from a larger one.
  const long small_peak = peak_memory_of(scratch, {"--print", "small"}, small);
  const long big_peak = peak_memory_of(scratch, {"--print", "big"}, big);
  EXPECT_EQ(small.standard_output, cache_a);
  EXPECT_EQ(big.exit_status, 0);
  // 40 shifted by 20 is 41,943,040 bytes, somewhat under the 46,900,000 expected. It is a first
  // rough check, with the exact one on the next line.
  EXPECT_GT(big.standard_output.size(), std::size_t{40} << 20);
  // Checked as true or false and not with EXPECT_EQ, which would print megabytes of listing when
  // it fails.
  EXPECT_TRUE(is_long_listing(big.standard_output)) << "the listing is not the compiled one";
  if (dirbake::testing::judge_stderr) {
    EXPECT_EQ(big.standard_error, "big: would make a cache (700000 lines)\n");
  }
  struct stat status;
  // The call to stat has to fail: handing over a long listing must not leave a cache behind in the
  // folder.
  EXPECT_NE(stat((top + "/big/cache").c_str(), &status), 0);
  // Asked only after the listing itself has been judged, so that those checks count even where the
  // memory cannot be measured.
  const std::string unmeasured = dirbake::testing::why_memory_is_not_measured();
  if (!unmeasured.empty()) {
    GTEST_SKIP() << "memory is not measured: " << unmeasured;
  }
  // What is held, and no more: well short of the listing's 47 MB.
  EXPECT_GT(small_peak, 0);
  // The allowance is 32 MiB, about 33.6 million bytes, on top of what the small listing takes. A
  // program that held all 46.9 million bytes of the long one would go past it.
  EXPECT_LT(big_peak, small_peak + 32 * 1024) << big_peak << " KiB at most, against " << small_peak;
}

// What the two listings share before they part is compared, not held: a
// change at the end of a long cache is counted and shown, and one at its
// start is too large to compare, in the same small memory.
TEST(preview, a_long_cache_is_compared_without_being_held) {
  const scratch_directory scratch;
  const std::string top = scratch.run_folder();
  ASSERT_EQ(mkdir((top + "/big").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((top + "/small").c_str(), 0755), 0);
  ASSERT_TRUE(write_long_menu(top + "/big/menu"));
  ASSERT_TRUE(write_file(top + "/small/menu", menu_a));
  // A real run, to give both folders the cache their menus compile to. The long listing then
  // differs from its cache only by what the test changes afterwards.
  ASSERT_EQ(run_program(scratch, {"-q", "big", "small"}).exit_status, 0);
  const std::string line = "i" + long_line_text + "\ti\t\t\r\n";
  std::string context;
  for (int kept = 0; kept < 3; ++kept) {
    context += " " + line;
  }
  program_result small;
  const long small_peak = peak_memory_of(scratch, {"--diff", "small"}, small);
  EXPECT_EQ(dirbake::testing::after_banner(small.standard_output),
            with_console_line_breaks("small: would stay as it is\n"));
  {
    // The stream lives in a block of its own, so that it is closed and the added line is in the
    // file before the program reads the menu.
    std::ofstream menu(top + "/big/menu", std::ios::binary | std::ios::app);
    menu << ": the end\n";
  }
  program_result end;
  const long end_peak = peak_memory_of(scratch, {"--diff", "big"}, end);
  // The old cache has 700000 lines, and the three of context are its last, 699998 to 700000. The
  // new listing adds one after them, which gives 3 lines against 4 from the same start.
  EXPECT_EQ(dirbake::testing::after_banner(end.standard_output),
            with_console_line_breaks("big: would change (1 line added, 0 removed)\n"
                                     "--- big/cache\n+++ big/cache (new)\n"
                                     "@@ -699998,3 +699998,4 @@\n" +
                                     context + "+ithe end\ti\t\t\r\n"));
  ASSERT_TRUE(
      write_file(top + "/big/cache", "ithe start\ti\t\t\r\n" + read_file(top + "/big/cache")));
  program_result start;
  const long start_peak = peak_memory_of(scratch, {"--diff", "big"}, start);
  EXPECT_EQ(dirbake::testing::after_banner(start.standard_output),
            with_console_line_breaks("big: would change from line 1 on (too large to compare)\n"
                                     "Files big/cache and big/cache (new) differ\n"));
  const std::string unmeasured = dirbake::testing::why_memory_is_not_measured();
  if (!unmeasured.empty()) {
    GTEST_SKIP() << "memory is not measured: " << unmeasured;
  }
  EXPECT_GT(small_peak, 0);
  // Half the allowance of the --print test: neither listing may be held, whether the change comes
  // at the end or at the start.
  EXPECT_LT(end_peak, small_peak + 16 * 1024) << end_peak << " KiB against " << small_peak;
  EXPECT_LT(start_peak, small_peak + 16 * 1024) << start_peak << " KiB against " << small_peak;
}

// A preview writes nothing, and so takes no lock: a reader who locks the
// folder, or holds its lock file, holds up no preview, and a preview
// leaves no lock file behind.
TEST(preview, takes_no_lock_and_waits_for_none) {
  if (dirbake::testing::windows_program) {
    GTEST_SKIP() << "folder locks are a POSIX matter";
  }
  const scratch_directory scratch;
  const std::string folder = scratch.run_folder() + "/a";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_TRUE(write_file(folder + "/menu", menu_a));
  ASSERT_TRUE(write_file(folder + "/cache", earlier));
  // A lock taken with flock belongs to the open file, so one held by this process would block the
  // program just as another user's would. O_CLOEXEC keeps the started program from inheriting the
  // descriptor; with it, it would share the lock, and closing it here would not let go.
  const int held = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const std::string lock_path = folder + "/.cache-lock";
  // Made and locked as well as the folder, because the preview must wait neither for the folder's
  // lock nor for the lock file.
  const int lock_file = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock_file, 0);
  ASSERT_EQ(flock(lock_file, LOCK_EX), 0);

  // Started without waiting for its end, since a preview that did wait for a lock would never
  // return while this test holds both.
  running_program preview(scratch, {"-n", "a"});
  // Long enough for a slow machine, and reached only if the preview hangs; the loop leaves as soon
  // as the program has ended.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!preview.has_ended() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Has to be asked before the locks are let go, as afterwards a preview that had been waiting
  // could end too.
  EXPECT_TRUE(preview.has_ended()) << "the preview waited for a lock";
  // Closing the descriptors gives up both locks, so that even a preview that did wait can finish
  // and the wait below does not hang the test.
  close(held);
  close(lock_file);
  EXPECT_EQ(preview.wait(), 0);
  EXPECT_EQ(dirbake::testing::after_banner(preview.standard_output()),
            with_console_line_breaks("a: would change (1 line added, 1 removed)\n"));
  // The lock file so far is the test's own. It is removed so that one found after the next run can
  // only have come from the preview.
  ASSERT_EQ(unlink(lock_path.c_str()), 0);

  EXPECT_EQ(run_program(scratch, {"-n", "a"}).exit_status, 0);
  EXPECT_NE(access(lock_path.c_str(), F_OK), 0) << "a preview made a lock file";
}

}  // namespace
