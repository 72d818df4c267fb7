// Runs the built dirbake with arguments in a tree of folders laid down fresh
// for every case, and compares its console output, its exit status and the
// whole tree it leaves, byte for byte: every file, folder and link, so that
// a temporary file left behind shows too.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "program_runner.h"
#include "test_support.h"
#include "tree_cases.h"

namespace {

using dirbake::testing::file;
using dirbake::testing::file_state;
using dirbake::testing::folder;
using dirbake::testing::needs;
using dirbake::testing::nobody;
using dirbake::testing::program_result;
using dirbake::testing::run_in;
using dirbake::testing::run_program;
using dirbake::testing::scratch_directory;
using dirbake::testing::second_name_of;
using dirbake::testing::tree_case;

// The whole help text, compared byte for byte, so a change to the program's wording, spacing or
// line breaks has to be made here too. Two rows of the table use it, for --help and for -h, both
// with exit status 0. In the second a folder named "a" follows -h and does not exist, yet only
// this text is expected: the help ends the run before any folder is looked for.
const std::string usage =
    "Usage: dirbake [-q] [-j N] [-r] [-n | --diff] [SITE] [DIR...]\n"
    "       dirbake --print [-q] [--root TOP] [DIR]\n"
    "       dirbake -c [-j N] [-r [--host NAME]... [-v]] [SITE] [DIR...]\n"
    "       dirbake --watch [-c] [-q] [-j N] [-r] [--max-watches N] [SITE] [DIR...]\n"
    "       dirbake --import [-r] [-n | --print] --host NAME [--port N]\n"
    "                        [--root TOP] [--user-folders NAME] DIR...\n"
    "       dirbake -h | --help\n"
    "       dirbake -V | --version\n"
    "where SITE is [--root TOP] [--users] [--user-folders NAME] [--min-uid N]\n"
    "\n"
    "Compiles the menu description DIR/menu into the Gopher menu listing\n"
    "DIR/cache for each DIR, and prints one line for each. Without any\n"
    "argument it compiles the current folder.\n"
    "\n"
    "  -c, --check      read the menus as a compile would and report what is\n"
    "                   probably not what was meant; write no file\n"
    "  -r, --recursive  also every folder below each DIR (default .) that\n"
    "                   holds a menu; symbolic links are not followed\n"
    "      --root TOP   the server's top, worked on where no DIR is given;\n"
    "                   with -c -r, the links of the menus are followed from\n"
    "                   it (default: each DIR is the top of its own site)\n"
    "      --users      also every user's folder that the server serves\n"
    "      --user-folders NAME  users' folders are HOME/NAME, served as\n"
    "                   /~USER/ (gophernicus's -u; default public_gopher)\n"
    "      --min-uid N  users are the accounts numbered N or more (default\n"
    "                   1000)\n"
    "      --host NAME  with -c -r, follow links to NAME too, besides\n"
    "                   localhost and this machine's name; the first NAME is\n"
    "                   the site's, and links to local hosts are warned of;\n"
    "                   with --import, the server's own name, its -h\n"
    "  -v, --verbose    with -c -r, also list each link not followed, and why\n"
    "  -j, --jobs N     work on at most N folders at once (default: as many\n"
    "                   as there is work for, up to one for each processor)\n"
    "  -q, --quiet      print only what failed, and no banner\n"
    "      --width N    warn of names and info texts wider than N columns\n"
    "                   (default 70)\n"
    "  -n, --dry-run    compile, but write no file: say for each folder what\n"
    "                   a run would do to its cache; with --import, what\n"
    "                   would be imported\n"
    "      --diff       as -n, and show each cache that would change as a\n"
    "                   unified diff\n"
    "      --print      write the listing that DIR's menu compiles to, byte\n"
    "                   for byte, to standard output; with --import, the\n"
    "                   menu; write no file\n"
    "      --lock-wait S\n"
    "                   wait at most S seconds in all for the folders that\n"
    "                   another run holds, then skip them (default 10)\n"
    "      --watch      compile again whenever a menu changes, until stopped\n"
    "      --max-watches N\n"
    "                   with --watch, have the system watch at most N folders\n"
    "                   and look at the others every few seconds (default:\n"
    "                   half of the watches free, at most 65536)\n"
    "      --import     make DIR/menu from DIR/gophermap, to serve what\n"
    "                   gophernicus serves for it; replace no menu\n"
    "      --port N     with --import, the server's port, its -p (default 70)\n"
    "  -h, --help       print this text and exit\n"
    "  -V, --version    print the version and exit\n"
    "\n"
    "Exit status: 0 when every menu compiled (or, with -c, no menu has an\n"
    "error), 1 when any failed or -r found no menu, 2 for a usage error.\n"
    "See dirbake(1) and dirbake-menu(5).\n";

// What follows the one line of every usage error.
const std::string try_help = "Try 'dirbake --help' for more information.\n";
// Starts at the colon so that a row can put the argument in front of it exactly as it was typed:
// "menu" gives "menu: not a folder ...", while "menu/" keeps its slash and gives "menu/: not a
// folder ...".
const std::string not_a_folder =
    ": not a folder (dirbake compiles the file named menu in each folder given)\n";

// Four lines, which is where "Compiled 4 lines." in the rows comes from: the count is of menu
// lines, not of items, of which there is one. This string and its neighbours must stay above the
// table, because objects of one source file are initialised in the order they are defined and the
// rows copy them at program start.
const std::string menu_a = "host h\nname=A\npath=/a.txt\ntype=0\n";
// The one item of menu_a as the server reads it: type 0 directly before the name A, then path,
// host and port, parted by tabs and ended by CR LF. The menu names no port, so the 70 here is the
// default.
const std::string cache_a = "0A\t/a.txt\th\t70\r\n";
// A single line of info text without a host line before it. Its message is "Compiled 1 lines.",
// since the program uses the same plural for every count.
const std::string menu_b = ": B\n";
// Type i, then the text B without the colon and the space that stood before it, then a field
// holding "i" and two empty fields for host and port, which an info line does not need.
const std::string cache_b = "iB\ti\t\t\r\n";
// Clean but for the key on its last line.
const std::string bad_menu = "host h\nname=A\ntype=0\npath=/a\nnmae=B\n";
// Stands for the cache of a run before the tested one. It has the form of a real info line, but no
// menu in this file compiles to it, so the tree afterwards tells three outcomes apart: these bytes
// mean the cache was left alone, a compiled listing means it was replaced, and an empty file means
// it was emptied.
const std::string earlier = "iearlier\ti\t\t\r\n";
// What the checker says of that key, on the line before the folder's.
const std::string nmae_is_no_keyword =
    ": error: \"nmae\" is not a keyword (name, type, path, host, port, \":\"); did you mean "
    "\"name\"?\n";

// Items enough for a cache of several kilobytes.
std::string long_menu() {
  // The result has 601 lines, this one and three for each of 200 items. With lines built like
  // cache_a's, item 7 becomes 30 bytes of cache, an item of two digits 32 and one of three digits
  // 34, so the whole is 10 * 30 + 90 * 32 + 100 * 34 = 6580 bytes. That is what the rows about a
  // full disk rely on: the cache must be too big to be written whole under the limit they set.
  std::string menu = "host gopher.example\n";
  for (int item = 0; item < 200; ++item) {
    // Every item has its own name and path, so no two lines of the cache are alike. The order of
    // keys differs from menu_a, where type comes last.
    menu += "name=Item " + std::to_string(item) + "\ntype=0\npath=/" + std::to_string(item) + "\n";
  }
  // The rows call this once for the tree laid down and once for the tree expected, so it must give
  // the same bytes each time.
  return menu;
}

// More cache than the writer holds before it writes, then a key that is no
// keyword: a run in place has written part of the cache when it fails.
std::string many_items_then_a_bad_key() {
  std::string menu = "host h\n";
  for (int item = 0; item < 9000; ++item) {
    // The long name makes the cache big. Item 1000 gives a line of 64 bytes: 51 for the type and
    // name, 5 for the path, 1 for the host, 2 for the port, 3 tabs and CR LF. All 9000 come to
    // some 570 kilobytes, well beyond an output buffer of common size, so a run that writes
    // straight into the cache has changed it before it meets the bad key.
    menu += "name=Item " + std::to_string(item) + " with a longer display string, to fill it\n";
    menu += "type=0\npath=/" + std::to_string(item) + "\n";
  }
  // The bad key has to come last. Placed earlier it would stop the compile before enough output
  // had gathered, and the rows could no longer tell a run that holds its bytes back from one that
  // spoils the old cache on the way.
  return menu + "nmae=x\n";
}

// A row gives its name, the tree laid down, the arguments, the console output, the exit status and
// the tree left. Some add the text of a usage error, a flag that is false for help, version, usage
// errors, -q and -c, what the case needs, and the run's settings, with -1 for one not set. The two
// rows on modes show a umask at work: under 027 a new cache gets 0666 & ~027 = 0640, while under
// 022 a plain creation would give 0644, so the 0640 expected there can only be the old cache's
// mode.
const tree_case cases[] = {
    {"two_folders_one_failing",
     {{"a", folder()},
      {"a/menu", file(menu_a)},
      {"a/cache", file(earlier)},
      {"b", folder()},
      {"b/menu", file(bad_menu)},
      {"b/cache", file(earlier)}},
     {"a", "b"},
     "a: Compiled 4 lines.\nb/menu:5" + nmae_is_no_keyword +
         "b: Fatal error on line 5: nmae? (cache left as it was)\n",
     1,
     {{"a", folder()},
      {"a/cache", file(cache_a)},
      {"a/menu", file(menu_a)},
      {"b", folder()},
      {"b/cache", file(earlier)},
      {"b/menu", file(bad_menu)}}},
    {"folders_in_the_order_given_and_one_without_a_menu",
     {{"a", folder()}, {"a/menu", file(menu_a)}, {"b", folder()}, {"b/menu", file(menu_b)}},
     {"b", "nowhere", "a/"},
     "b: Compiled 1 lines.\nnowhere: Error opening menu file.\na/: Compiled 4 lines.\n",
     1,
     {{"a", folder()},
      {"a/cache", file(cache_a)},
      {"a/menu", file(menu_a)},
      {"b", folder()},
      {"b/cache", file(cache_b)},
      {"b/menu", file(menu_b)}}},
    {"recursive_sorted_parents_first_skipping_folders_without_a_menu",
     {{"site", folder()},
      {"site/menu", file(menu_a)},
      {"site/phlog", folder()},
      {"site/phlog/menu", file(menu_b)},
      {"site/phlog/2026", folder()},
      {"site/phlog/2026/menu", file(menu_b)},
      {"site/empty", folder()},
      {"site/empty/notes.txt", file("notes")},
      {"site/empty/deeper", folder()},
      {"site/empty/deeper/menu", file(menu_a)},
      {"site/Zebra", folder()},
      {"site/Zebra/menu", file(menu_b)}},
     {"-r", "site"},
     "site: Compiled 4 lines.\nsite/Zebra: Compiled 1 lines.\nsite/empty/deeper: Compiled 4 "
     "lines.\nsite/phlog: Compiled 1 lines.\nsite/phlog/2026: Compiled 1 lines.\n",
     0,
     {{"site", folder()},
      {"site/Zebra", folder()},
      {"site/Zebra/cache", file(cache_b)},
      {"site/Zebra/menu", file(menu_b)},
      {"site/cache", file(cache_a)},
      {"site/empty", folder()},
      {"site/empty/deeper", folder()},
      {"site/empty/deeper/cache", file(cache_a)},
      {"site/empty/deeper/menu", file(menu_a)},
      {"site/empty/notes.txt", file("notes")},
      {"site/menu", file(menu_a)},
      {"site/phlog", folder()},
      {"site/phlog/2026", folder()},
      {"site/phlog/2026/cache", file(cache_b)},
      {"site/phlog/2026/menu", file(menu_b)},
      {"site/phlog/cache", file(cache_b)},
      {"site/phlog/menu", file(menu_b)}}},
    {"recursive_follows_no_link_to_a_folder",
     {{"outside", folder()},
      {"outside/menu", file(menu_b)},
      {"site", folder()},
      {"site/menu", file(menu_a)},
      {"site/elsewhere", file_state::link_to("../outside")}},
     {"--recursive", "site"},
     "site: Compiled 4 lines.\n",
     0,
     {{"outside", folder()},
      {"outside/menu", file(menu_b)},
      {"site", folder()},
      {"site/cache", file(cache_a)},
      {"site/elsewhere", file_state::link_to("../outside")},
      {"site/menu", file(menu_a)}},
     "",
     true,
     needs::posix},
    {"recursive_in_the_current_folder_with_a_failing_menu_below",
     {{"menu", file(menu_b)}, {"sub", folder()}, {"sub/menu", file(bad_menu)}},
     {"-r"},
     ".: Compiled 1 lines.\n./sub/menu:5" + nmae_is_no_keyword +
         "./sub: Fatal error on line 5: nmae? (no cache made)\n",
     1,
     {{"cache", file(cache_b)},
      {"menu", file(menu_b)},
      {"sub", folder()},
      {"sub/menu", file(bad_menu)}}},
    // The menu file named where its folder is meant, in each folder mode:
    // the other folders are compiled all the same, and nothing is written
    // beside the file.
    {"a_menu_named_in_place_of_its_folder",
     {{"a", folder()}, {"a/menu", file(menu_a)}, {"b", folder()}, {"b/menu", file(menu_b)}},
     {"a", "a/menu", "b"},
     "a: Compiled 4 lines.\na/menu" + not_a_folder + "b: Compiled 1 lines.\n",
     1,
     {{"a", folder()},
      {"a/cache", file(cache_a)},
      {"a/menu", file(menu_a)},
      {"b", folder()},
      {"b/cache", file(cache_b)},
      {"b/menu", file(menu_b)}}},
    {"a_menu_named_in_place_of_its_folder_quietly",
     {{"menu", file(menu_a)}},
     {"-q", "menu"},
     "menu" + not_a_folder,
     1,
     {{"menu", file(menu_a)}},
     "",
     false},
    {"a_menu_named_in_place_of_its_folder_with_a_slash",
     {{"menu", file(menu_a)}},
     {"menu/"},
     "menu/" + not_a_folder,
     1,
     {{"menu", file(menu_a)}}},
    {"a_menu_named_in_place_of_a_tree",
     {{"menu", file(menu_a)}},
     {"-r", "menu"},
     "menu" + not_a_folder,
     1,
     {{"menu", file(menu_a)}}},
    {"a_menu_named_in_place_of_its_folder_checked",
     {{"menu", file(menu_a)}},
     {"--check", "menu"},
     "menu" + not_a_folder,
     1,
     {{"menu", file(menu_a)}},
     "",
     false},
    {"a_menu_named_in_place_of_a_tree_checked_with_its_links",
     {{"menu", file(menu_a)}},
     {"-c", "-r", "menu"},
     "menu" + not_a_folder,
     1,
     {{"menu", file(menu_a)}},
     "",
     false},
    {"recursive_over_a_folder_that_is_not_there",
     {},
     {"-r", "nowhere"},
     "nowhere: Error opening folder.\n",
     1,
     {}},
    {"help_touches_no_file",
     {{"menu", file(menu_a)}},
     {"--help"},
     usage,
     0,
     {{"menu", file(menu_a)}},
     "",
     false},
    {"short_help_before_folders", {}, {"-h", "a"}, usage, 0, {}, "", false},
    {"version_touches_no_file",
     {{"menu", file(menu_a)}},
     {"--version"},
     std::string("dirbake ") + DIRBAKE_VERSION + "\n",
     0,
     {{"menu", file(menu_a)}},
     "",
     false},
    {"short_version",
     {},
     {"-V"},
     std::string("dirbake ") + DIRBAKE_VERSION + "\n",
     0,
     {},
     "",
     false},
    {"unknown_long_option_touches_no_file",
     {{"menu", file(menu_a)}, {"cache", file(earlier)}},
     {"--bogus", "."},
     "",
     2,
     {{"cache", file(earlier)}, {"menu", file(menu_a)}},
     "dirbake: unknown option '--bogus'\n" + try_help,
     false},
    {"unknown_short_option_among_known_ones",
     {{"menu", file(menu_a)}},
     {"-rx"},
     "",
     2,
     {{"menu", file(menu_a)}},
     "dirbake: unknown option '-x'\n" + try_help,
     false},
    {"a_value_given_to_an_option_that_takes_none",
     {},
     {"--help=all"},
     "",
     2,
     {},
     "dirbake: option '--help' takes no value\n" + try_help,
     false},
    {"a_value_given_to_a_shortened_option_that_takes_none",
     {},
     {"--che=all", "."},
     "",
     2,
     {},
     "dirbake: option '--check' takes no value\n" + try_help,
     false},
    {"a_prefix_of_two_options_names_both",
     {{"menu", file(menu_a)}},
     {"--r", "."},
     "",
     2,
     {{"menu", file(menu_a)}},
     "dirbake: option '--r' is ambiguous; possibilities: '--recursive' '--root'\n" + try_help,
     false},
    {"a_prefix_of_two_options_with_a_value_names_both",
     {},
     {"-c", "--h=gopher.example", "."},
     "",
     2,
     {},
     "dirbake: option '--h=gopher.example' is ambiguous; possibilities: '--host' '--help'\n" +
         try_help,
     false},
    {"a_number_of_jobs_that_is_no_number",
     {{"menu", file(menu_a)}},
     {"-j", "many", "."},
     "",
     2,
     {{"menu", file(menu_a)}},
     "dirbake: the number of jobs must be a whole number from 1 up, not 'many'\n" + try_help,
     false},
    {"an_option_without_its_value",
     {},
     {".", "--jobs"},
     "",
     2,
     {},
     "dirbake: option '--jobs' needs a value\n" + try_help,
     false},
    // A width that is no whole number of columns, or none at all, is refused
    // before any folder is touched.
    {"a_width_of_zero_is_refused",
     {{"menu", file(menu_a)}},
     {"--width", "0", "."},
     "",
     2,
     {{"menu", file(menu_a)}},
     "dirbake: the width must be a whole number of columns from 1 up, not '0'\n" + try_help,
     false},
    {"a_negative_width_is_refused",
     {{"menu", file(menu_a)}},
     {"-c", "--width=-70", "."},
     "",
     2,
     {{"menu", file(menu_a)}},
     "dirbake: the width must be a whole number of columns from 1 up, not '-70'\n" + try_help,
     false},
    {"a_width_with_more_after_its_number_is_refused",
     {{"menu", file(menu_a)}},
     {"--width", "70x", "."},
     "",
     2,
     {{"menu", file(menu_a)}},
     "dirbake: the width must be a whole number of columns from 1 up, not '70x'\n" + try_help,
     false},
    {"an_empty_width_is_refused",
     {{"menu", file(menu_a)}},
     {"--width=", "."},
     "",
     2,
     {{"menu", file(menu_a)}},
     "dirbake: the width must be a whole number of columns from 1 up, not ''\n" + try_help,
     false},
    {"a_width_with_a_sign_is_refused",
     {{"menu", file(menu_a)}},
     {"--width", "+70", "."},
     "",
     2,
     {{"menu", file(menu_a)}},
     "dirbake: the width must be a whole number of columns from 1 up, not '+70'\n" + try_help,
     false},
    {"a_width_needs_a_value",
     {{"menu", file(menu_a)}},
     {".", "--width"},
     "",
     2,
     {{"menu", file(menu_a)}},
     "dirbake: option '--width' needs a value\n" + try_help,
     false},
    // A lock wait that is no whole number of seconds is refused before any
    // folder is touched; 0 is a wait of none.
    {"a_negative_lock_wait_is_refused",
     {{"menu", file(menu_a)}},
     {"--lock-wait", "-1", "."},
     "",
     2,
     {{"menu", file(menu_a)}},
     "dirbake: the lock wait must be a whole number of seconds from 0 to 86400, not '-1'\n" +
         try_help,
     false},
    {"a_lock_wait_with_more_after_its_number_is_refused",
     {{"menu", file(menu_a)}},
     {"--lock-wait=10s", "."},
     "",
     2,
     {{"menu", file(menu_a)}},
     "dirbake: the lock wait must be a whole number of seconds from 0 to 86400, not '10s'\n" +
         try_help,
     false},
    {"a_lock_wait_longer_than_a_day_is_refused",
     {{"menu", file(menu_a)}},
     {"--lock-wait", "99999999999999999999", "."},
     "",
     2,
     {{"menu", file(menu_a)}},
     "dirbake: the lock wait must be a whole number of seconds from 0 to 86400, not "
     "'99999999999999999999'\n" +
         try_help,
     false},
    {"an_empty_lock_wait_is_refused",
     {{"menu", file(menu_a)}},
     {"--lock-wait=", "."},
     "",
     2,
     {{"menu", file(menu_a)}},
     "dirbake: the lock wait must be a whole number of seconds from 0 to 86400, not ''\n" +
         try_help,
     false},
    {"a_lock_wait_needs_a_value",
     {{"menu", file(menu_a)}},
     {".", "--lock-wait"},
     "",
     2,
     {{"menu", file(menu_a)}},
     "dirbake: option '--lock-wait' needs a value\n" + try_help,
     false},
    {"a_lock_wait_of_none_compiles_as_any_run",
     {{"menu", file(menu_a)}},
     {"--lock-wait", "0", "."},
     ".: Compiled 4 lines.\n",
     0,
     {{"cache", file(cache_a)}, {"menu", file(menu_a)}}},
    {"double_dash_ends_the_options",
     {{"-r", folder()}, {"-r/menu", file(menu_b)}},
     {"--", "-r"},
     "-r: Compiled 1 lines.\n",
     0,
     {{"-r", folder()}, {"-r/cache", file(cache_b)}, {"-r/menu", file(menu_b)}}},

    // Where the cache is replaced by renaming a new file over it, and where
    // it is written in place because renaming would change what the user
    // set up.
    {"the_old_cache_mode_is_kept",
     {{"menu", file(menu_a)}, {"cache", file(earlier).with_mode(0640)}},
     {"."},
     ".: Compiled 4 lines.\n",
     0,
     {{"cache", file(cache_a).with_mode(0640)}, {"menu", file(menu_a)}},
     "",
     true,
     needs::posix,
     {{}, -1, 022, -1}},
    {"a_new_cache_takes_the_mode_of_a_plain_creation",
     {{"menu", file(menu_a)}},
     {"."},
     ".: Compiled 4 lines.\n",
     0,
     {{"cache", file(cache_a).with_mode(0640)}, {"menu", file(menu_a)}},
     "",
     true,
     needs::posix,
     {{}, -1, 027, -1}},
    {"a_hard_linked_cache_is_written_in_place",
     {{"menu", file(menu_a)},
      {"cache", file(earlier)},
      {"cache.second_name", second_name_of("cache")}},
     {"."},
     ".: Compiled 4 lines.\n",
     0,
     {{"cache", file(cache_a)}, {"cache.second_name", file(cache_a)}, {"menu", file(menu_a)}},
     "",
     true,
     needs::posix},
    {"a_linked_cache_is_emptied_through_its_link_when_a_plain_run_fails",
     {{"menu", file(many_items_then_a_bad_key())},
      {"kept", folder()},
      {"kept/cache", file(earlier)},
      {"cache", file_state::link_to("kept/cache")}},
     {},
     "Fatal error on line 27002: nmae?\n",
     0,
     {{"kept", folder()}, {"kept/cache", file("")}, {"menu", file(many_items_then_a_bad_key())}},
     "",
     true,
     needs::posix,
     {run_in("."), -1, -1, -1}},
    {"a_linked_cache_is_written_through_its_link",
     {{"menu", file(menu_a)},
      {"kept", folder()},
      {"kept/cache", file(earlier)},
      {"cache", file_state::link_to("kept/cache")}},
     {"."},
     ".: Compiled 4 lines.\n",
     0,
     {{"cache", file_state::link_to("kept/cache")},
      {"kept", folder()},
      {"kept/cache", file(cache_a)},
      {"menu", file(menu_a)}},
     "",
     true,
     needs::posix},
    {"a_linked_cache_keeps_its_last_good_bytes_when_the_run_fails",
     {{"menu", file(many_items_then_a_bad_key())},
      {"kept", folder()},
      {"kept/cache", file(earlier)},
      {"cache", file_state::link_to("kept/cache")}},
     {"."},
     "./menu:27002" + nmae_is_no_keyword +
         ".: Fatal error on line 27002: nmae? (cache left as it was)\n",
     1,
     {{"cache", file_state::link_to("kept/cache")},
      {"kept", folder()},
      {"kept/cache", file(earlier)},
      {"menu", file(many_items_then_a_bad_key())}},
     "",
     true,
     needs::posix},
    // The new bytes are held back in the written file's own folder; where
    // that folder takes no new file, or is reached through a link, they are
    // written in place directly, all the same.
    {"a_linked_cache_whose_folder_takes_no_new_file_is_written_in_place",
     {{"site", folder().owned_by(nobody)},
      {"site/menu", file(menu_a)},
      {"kept", folder().owned_by(nobody)},
      {"kept/cache", file(earlier).owned_by(nobody)},
      {"site/cache", file_state::link_to("../kept/cache").owned_by(nobody)},
      {"kept", folder().owned_by(nobody).with_mode(0555)}},
     {"site"},
     "site: Compiled 4 lines.\n",
     0,
     {{"kept", folder()},
      {"kept/cache", file(cache_a)},
      {"site", folder()},
      {"site/cache", file_state::link_to("../kept/cache")},
      {"site/menu", file(menu_a)}},
     "",
     true,
     needs::root,
     {{}, nobody, -1, -1}},
    {"a_failed_run_keeps_a_linked_cache_whose_folder_takes_no_new_file",
     {{"site", folder().owned_by(nobody)},
      {"site/menu", file(many_items_then_a_bad_key())},
      {"kept", folder().owned_by(nobody)},
      {"kept/cache", file(earlier).owned_by(nobody)},
      {"site/cache", file_state::link_to("../kept/cache").owned_by(nobody)},
      {"kept", folder().owned_by(nobody).with_mode(0555)}},
     {"site"},
     "site/menu:27002: error: \"nmae\" is not a keyword (name, type, path, host, port, \":\"); "
     "did you mean \"name\"?\n"
     "site: Fatal error on line 27002: nmae? (cache left as it was)\n",
     1,
     {{"kept", folder()},
      {"kept/cache", file(earlier)},
      {"site", folder()},
      {"site/cache", file_state::link_to("../kept/cache")},
      {"site/menu", file(many_items_then_a_bad_key())}},
     "",
     true,
     needs::root,
     {{}, nobody, -1, -1}},
    {"a_cache_linked_through_a_linked_folder_is_written_in_place",
     {{"menu", file(menu_a)},
      {"kept", folder()},
      {"kept/cache", file(earlier)},
      {"via", file_state::link_to("kept")},
      {"cache", file_state::link_to("via/cache")}},
     {"."},
     ".: Compiled 4 lines.\n",
     0,
     {{"cache", file_state::link_to("via/cache")},
      {"kept", folder()},
      {"kept/cache", file(cache_a)},
      {"menu", file(menu_a)},
      {"via", file_state::link_to("kept")}},
     "",
     true,
     needs::posix},
    {"a_cache_of_another_owner_is_written_in_place",
     {{"menu", file(menu_a)}, {"cache", file(earlier).owned_by(nobody).with_mode(0666)}},
     {"."},
     ".: Compiled 4 lines.\n",
     0,
     {{"cache", file(cache_a).owned_by(nobody).with_mode(0666)}, {"menu", file(menu_a)}},
     "",
     true,
     needs::root},
    {"a_folder_that_takes_no_new_file_gets_the_cache_in_place",
     {{"site", folder().owned_by(nobody)},
      {"site/menu", file(menu_a)},
      {"site/cache", file(earlier).owned_by(nobody)},
      {"site", folder().owned_by(nobody).with_mode(0555)}},
     {"site"},
     "site: Compiled 4 lines.\n",
     0,
     {{"site", folder()}, {"site/cache", file(cache_a)}, {"site/menu", file(menu_a)}},
     "",
     true,
     needs::root,
     {{}, nobody, -1, -1}},
    {"a_failed_plain_run_empties_a_cache_it_cannot_delete",
     {{"site", folder().owned_by(nobody)},
      {"site/menu", file(bad_menu)},
      {"site/cache", file(earlier).owned_by(nobody)},
      {"site", folder().owned_by(nobody).with_mode(0555)}},
     {},
     "Fatal error on line 5: nmae?\n",
     0,
     {{"site", folder()}, {"site/cache", file("")}, {"site/menu", file(bad_menu)}},
     "",
     true,
     needs::root,
     {run_in("site"), nobody, -1, -1}},
    {"a_failed_run_keeps_a_cache_it_could_not_delete_either",
     {{"site", folder().owned_by(nobody)},
      {"site/menu", file(bad_menu)},
      {"site/cache", file(earlier).owned_by(nobody)},
      {"site", folder().owned_by(nobody).with_mode(0555)}},
     {"site"},
     "site/menu:5" + nmae_is_no_keyword +
         "site: Fatal error on line 5: nmae? (cache left as it was)\n",
     1,
     {{"site", folder()}, {"site/cache", file(earlier)}, {"site/menu", file(bad_menu)}},
     "",
     true,
     needs::root,
     {{}, nobody, -1, -1}},
    {"a_read_only_cache_stays_untouched",
     {{"site", folder().owned_by(nobody)},
      {"site/menu", file(menu_a)},
      {"site/cache", file(earlier).owned_by(nobody).with_mode(0444)}},
     {"site"},
     "site: Error opening cache file.\n",
     1,
     {{"site", folder()}, {"site/cache", file(earlier)}, {"site/menu", file(menu_a)}},
     "",
     true,
     needs::root,
     {{}, nobody, -1, -1}},
    // Its bytes already right, a cache this user may not write is still
    // refused, as it always was, though nothing would be written to it.
    {"a_read_only_cache_already_right_is_refused_in_a_named_folder",
     {{"site", folder().owned_by(nobody)},
      {"site/menu", file(menu_a)},
      {"site/cache", file(cache_a).owned_by(nobody).with_mode(0444)}},
     {"site"},
     "site: Error opening cache file.\n",
     1,
     {{"site", folder()}, {"site/cache", file(cache_a)}, {"site/menu", file(menu_a)}},
     "",
     true,
     needs::root,
     {{}, nobody, -1, -1}},
    {"a_read_only_cache_already_right_is_refused_by_a_walk",
     {{"site", folder().owned_by(nobody)},
      {"site/menu", file(menu_a)},
      {"site/cache", file(cache_a).owned_by(nobody).with_mode(0444)}},
     {"-r", "site"},
     "site: Error opening cache file.\n",
     1,
     {{"site", folder()}, {"site/cache", file(cache_a)}, {"site/menu", file(menu_a)}},
     "",
     true,
     needs::root,
     {{}, nobody, -1, -1}},
    {"a_read_only_cache_already_right_is_refused_by_a_plain_run",
     {{"site", folder().owned_by(nobody)},
      {"site/menu", file(menu_a)},
      {"site/cache", file(cache_a).owned_by(nobody).with_mode(0444)}},
     {},
     "Error opening cache file.",
     0,
     {{"site", folder()}, {"site/cache", file(cache_a)}, {"site/menu", file(menu_a)}},
     "",
     true,
     needs::root,
     {run_in("site"), nobody, -1, -1}},
    {"a_cache_that_is_a_folder_stays_untouched",
     {{"menu", file(menu_a)}, {"cache", folder()}},
     {"."},
     ".: Error opening cache file.\n",
     1,
     {{"cache", folder()}, {"menu", file(menu_a)}}},
    {"a_full_disk_leaves_neither_cache_nor_temporary_file",
     {{"menu", file(long_menu())}, {"cache", file(earlier)}},
     {"."},
     ".: Error writing cache file. (cache left as it was)\n",
     1,
     {{"cache", file(earlier)}, {"menu", file(long_menu())}},
     "",
     true,
     needs::posix,
     {{}, -1, -1, 1000}},
    {"a_full_disk_in_a_plain_run_keeps_the_old_cache",
     {{"menu", file(long_menu())}, {"cache", file(earlier)}},
     {},
     "Error writing cache file.",
     0,
     {{"cache", file(earlier)}, {"menu", file(long_menu())}},
     "",
     true,
     needs::posix,
     {run_in("."), -1, -1, 1000}},
    {"a_cache_linked_to_a_full_device_fails_in_place",
     {{"menu", file(long_menu())}, {"cache", file_state::link_to("/dev/full")}},
     {"."},
     ".: Error writing cache file. (cache left as it was)\n",
     1,
     {{"cache", file_state::link_to("/dev/full")}, {"menu", file(long_menu())}},
     "",
     true,
     needs::posix},
};

// Two things to know before adding a row. A folder may stand twice in the tree laid down: the
// later entry, with mode 0555, is what makes it take no new file. And no arguments is not the same
// as ".": after a bad key the plain run exits with 0 and leaves the old cache deleted or emptied,
// where the run with a named folder exits with 1 and keeps it. Where writing fails for a full
// disk, both keep the old cache, and only the exit status and the form of the message differ.
DIRBAKE_TREE_CASE_TABLE(folder_modes, cases);

// Makes two menus of the same shape that differ in the item names alone. The prefix goes into each
// of the 60000 names, so the caches compiled from two prefixes differ in every item's line, and a
// file made up of parts of both equals neither.
std::string large_menu(const std::string& item_prefix) {
  std::string menu = "host gopher.example\n";
  // The size matters: the longer a cache takes to write and to read, the better the chance that a
  // reader would meet one half done if it were written in place.
  for (int item = 0; item < 60000; ++item) {
    // No type is given here, unlike in the other menus. The test does not depend on what that
    // compiles to, because the caches it expects come from compiling these same menus and are not
    // spelled out.
    menu += "name=" + item_prefix + std::to_string(item) + "\npath=/" + std::to_string(item) + "\n";
  }
  return menu;
}

// A server may read the cache at any moment: while the menu is compiled
// again and again, alternately into two different caches, every read of
// the cache finds one of the two whole.
TEST(folder_modes_replacement, a_reader_never_finds_part_of_a_cache) {
  // The prefixes differ in length too, 9 characters against 17, which makes the second cache
  // longer by 8 * 60000 = 480000 bytes. A short cache written over a long one without cutting it,
  // or a long one read before its end was there, would therefore show by its length as well as by
  // its text.
  const std::string menus[2] = {large_menu("Old item "), large_menu("New item, longer ")};
  // Compiled before the reader starts, so the strings are finished and only read once two threads
  // share them. They say what a whole cache is, not what a right one is: the format itself is
  // checked by the rows above.
  const std::string caches[2] = {dirbake::testing::compile_string(menus[0]).cache,
                                 dirbake::testing::compile_string(menus[1]).cache};
  const scratch_directory scratch;
  // The reader opens this name itself, as a server would, with no lock and no word from the
  // program about when it writes.
  const std::string cache_path = scratch.run_folder() + "/cache";
  // Set by this thread and read by the other, so it must be atomic; a plain bool would be a data
  // race, and the loop might never see it change.
  std::atomic<bool> stop{false};
  // Only reads that got as far as opening the cache are counted, as whole or as broken.
  std::atomic<int> whole_reads{0};
  std::atomic<int> broken_reads{0};
  // Captures by reference, which holds because the thread is joined before the strings and
  // counters it uses go out of scope.
  std::thread reader([&] {
    // An upper bound for the reader's life, beside the stop flag. The steady clock is used because
    // a change of the system's time cannot shorten or stretch it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(100);
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      // Opened by name anew for each read. Once open, the stream stays with the file it found: if
      // another is renamed over the name meanwhile, this one can still be read to its end, and
      // that is why a replaced cache is seen whole. A cache written in place would change under
      // the open stream.
      std::FILE* cache = std::fopen(cache_path.c_str(), "rb");
      // Until the first run has finished there is no cache at all. That is no partial cache, so
      // the reader tries again and counts nothing.
      if (cache == nullptr) {
        continue;
      }
      std::string bytes;
      // Much smaller than either cache, so one read of the file takes many calls. The time between
      // them is when a writer working in place would be caught.
      char chunk[65536];
      std::size_t count;
      // fread returns fewer than asked for only at the end or on an error, and 0 when nothing is
      // left. The last chunk is usually short, so count bytes are appended and not the full
      // buffer.
      while ((count = std::fread(chunk, 1, sizeof chunk, cache)) > 0) {
        bytes.append(chunk, count);
      }
      std::fclose(cache);
      // Either of the two is right, since the reader cannot know which run it fell into. What must
      // not occur is anything else: an empty file, the beginning of one cache, or the start of one
      // with the end of the other.
      if (bytes == caches[0] || bytes == caches[1]) {
        ++whole_reads;
      } else {
        ++broken_reads;
      }
    }
  });
  // Even runs compile the first menu and odd ones the second, so after run 0 each run finds the
  // other menu's cache and has to replace all of it. The same menu twice would leave the bytes as
  // they are and test nothing.
  for (int run = 0; run < 16; ++run) {
    // The menu can be written over in place because no compile is under way here: the previous run
    // has ended, and the reader looks only at the cache.
    ASSERT_TRUE(dirbake::testing::write_file(scratch.run_folder() + "/menu", menus[run % 2]));
    const program_result result = run_program(scratch, {"."});
    // The program's own output is added to the message, since the exit status alone does not say
    // what went wrong.
    EXPECT_EQ(result.exit_status, 0) << result.standard_output;
  }
  // Must come before the join, which would otherwise wait until the reader's deadline of 100
  // seconds has passed.
  stop = true;
  // After this the counters no longer change, so the checks below see the final numbers, including
  // the read that was under way when stop was set.
  reader.join();
  // The total puts a failure in proportion: one broken read among thousands is a rare moment,
  // while half of them points to writing in place.
  EXPECT_EQ(broken_reads, 0) << "of " << whole_reads + broken_reads << " reads";
  // Without this the test would also pass if the reader never opened a cache, with 0 broken reads
  // of 0. More than 16 means more whole reads than there were runs, so on average at least one for
  // each replacement.
  EXPECT_GT(whole_reads, 16) << "the reader hardly ran";
}

}  // namespace
