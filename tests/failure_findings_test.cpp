// A failed compile in the folder modes: the checker's finding for the line
// the compile stopped at comes before the folder's line, quiet or not,
// named or walked, and only that finding of the failure, whatever else is
// wrong further down; a plain run keeps its one message.

#include <string>

#include "tree_cases.h"

namespace {

using dirbake::testing::file;
using dirbake::testing::file_state;
using dirbake::testing::folder;
using dirbake::testing::needs;
using dirbake::testing::run_in;
using dirbake::testing::tree_case;

const std::string keywords = " is not a keyword (name, type, path, host, port, \":\"); ";
const std::string nmae_at_5 = "/menu:5: error: \"nmae\"" + keywords + "did you mean \"name\"?\n";
const std::string bad_menu = "host h\nname=A\ntype=0\npath=/a\nnmae=B\n";
const std::string good_menu = "host h\nname=A\ntype=0\npath=/a.txt\n";
const std::string good_cache = "0A\t/a.txt\th\t70\r\n";
const std::string earlier = "iearlier\ti\t\t\r\n";

// A warning before the key, and one the checker finds past it, where the
// compile never went.
const std::string warned_menu =
    "host h\nname=A\ntype=0\npath=/a.txt\nport=99999\nnmae=B\nname=C\ntype=0\n";
const std::string port_warning =
    "w/menu:5: warning: the port \"99999\" is not a whole number from 1 to 65535; give the "
    "server's port number\n";
const std::string error_of_warned =
    "w/menu:6: error: \"nmae\"" + keywords + "did you mean \"name\"?\n";
const std::string selector_warning =
    "w/menu:7: warning: the item \"C\" has no path line of its own and takes the selector "
    "\"/a.txt\" from line 4; add a path line after its name\n";

// A line of 600 characters, which a compile counts as two, its rest a
// comment: the key on the next line is line 2 to an editor and line 3 to
// the compile.
const std::string long_line_menu =
    ": " + std::string(509, 'x') + "#" + std::string(89, 'y') + "\nnmae=B\n";

// More keys that are no keyword than a check shows: the compile stops at the
// first, and its line says nothing of the rest.
std::string many_bad_keys() {
  std::string menu;
  for (int line = 0; line < 30; ++line) {
    menu += "nmae=" + std::to_string(line) + "\n";
  }
  return menu + "title=x\n";
}

const tree_case cases[] = {
    {"named_the_finding_comes_before_the_folders_line",
     {{"a", folder()},
      {"a/menu", file(good_menu)},
      {"b", folder()},
      {"b/menu", file(bad_menu)},
      {"b/cache", file(earlier)}},
     {"a", "b"},
     "a: Compiled 4 lines.\nb" + nmae_at_5 +
         "b: Fatal error on line 5: nmae? (cache left as it was)\n",
     1,
     {{"a", folder()},
      {"a/cache", file(good_cache)},
      {"a/menu", file(good_menu)},
      {"b", folder()},
      {"b/cache", file(earlier)},
      {"b/menu", file(bad_menu)}}},
    {"quiet_named_prints_the_finding_and_the_failure",
     {{"a", folder()}, {"a/menu", file(good_menu)}, {"b", folder()}, {"b/menu", file(bad_menu)}},
     {"-q", "a", "b"},
     "b" + nmae_at_5 + "b: Fatal error on line 5: nmae? (no cache made)\n",
     1,
     {{"a", folder()},
      {"a/cache", file(good_cache)},
      {"a/menu", file(good_menu)},
      {"b", folder()},
      {"b/menu", file(bad_menu)}},
     "",
     false},
    {"recursive_walked_folders_alike",
     {{"site", folder()},
      {"site/menu", file(good_menu)},
      {"site/phlog", folder()},
      {"site/phlog/menu", file(bad_menu)},
      {"site/phlog/cache", file(earlier)}},
     {"-r", "site"},
     "site: Compiled 4 lines.\nsite/phlog" + nmae_at_5 +
         "site/phlog: Fatal error on line 5: nmae? (cache left as it was)\n",
     1,
     {{"site", folder()},
      {"site/cache", file(good_cache)},
      {"site/menu", file(good_menu)},
      {"site/phlog", folder()},
      {"site/phlog/cache", file(earlier)},
      {"site/phlog/menu", file(bad_menu)}}},
    {"quiet_recursive_on_several_threads_as_cron_mails_it",
     {{"site", folder()},
      {"site/menu", file(bad_menu)},
      {"site/a", folder()},
      {"site/a/menu", file(good_menu)},
      {"site/phlog", folder()},
      {"site/phlog/menu", file(bad_menu)},
      {"site/phlog/cache", file(earlier)}},
     {"-q", "-r", "-j", "4", "site"},
     "site" + nmae_at_5 + "site: Fatal error on line 5: nmae? (no cache made)\nsite/phlog" +
         nmae_at_5 + "site/phlog: Fatal error on line 5: nmae? (cache left as it was)\n",
     1,
     {{"site", folder()},
      {"site/a", folder()},
      {"site/a/cache", file(good_cache)},
      {"site/a/menu", file(good_menu)},
      {"site/menu", file(bad_menu)},
      {"site/phlog", folder()},
      {"site/phlog/cache", file(earlier)},
      {"site/phlog/menu", file(bad_menu)}},
     "",
     false},
    // The findings in the order of the menu's lines, the failure's among
    // the warnings.
    {"warnings_around_the_failure_in_line_order",
     {{"w", folder()}, {"w/menu", file(warned_menu)}},
     {"w"},
     port_warning + error_of_warned + selector_warning +
         "w: Fatal error on line 6: nmae? (no cache made)\n",
     1,
     {{"w", folder()}, {"w/menu", file(warned_menu)}}},
    {"quiet_leaves_the_warnings_out_and_keeps_the_failures_finding",
     {{"w", folder()}, {"w/menu", file(warned_menu)}},
     {"-q", "w"},
     error_of_warned + "w: Fatal error on line 6: nmae? (no cache made)\n",
     1,
     {{"w", folder()}, {"w/menu", file(warned_menu)}},
     "",
     false},
    {"quiet_after_a_long_line_names_the_line_as_an_editor_counts_it",
     {{"l", folder()}, {"l/menu", file(long_line_menu)}},
     {"-q", "l"},
     "l/menu:2: error: \"nmae\"" + keywords +
         "a compile reports it as line 3; did you mean \"name\"?\n"
         "l: Fatal error on line 3: nmae? (no cache made)\n",
     1,
     {{"l", folder()}, {"l/menu", file(long_line_menu)}},
     "",
     false},
    {"only_the_first_key_of_many",
     {{"k", folder()}, {"k/menu", file(many_bad_keys())}},
     {"k"},
     "k/menu:1: error: \"nmae\"" + keywords +
         "did you mean \"name\"?\nk: Fatal error on line 1: nmae? (no cache made)\n",
     1,
     {{"k", folder()}, {"k/menu", file(many_bad_keys())}}},
    {"quiet_only_the_first_key_of_many",
     {{"k", folder()}, {"k/menu", file(many_bad_keys())}},
     {"-q", "k"},
     "k/menu:1: error: \"nmae\"" + keywords +
         "did you mean \"name\"?\nk: Fatal error on line 1: nmae? (no cache made)\n",
     1,
     {{"k", folder()}, {"k/menu", file(many_bad_keys())}},
     "",
     false},
    // Reading a process's memory at address 0 fails, as a bad disk does.
    {"a_menu_that_cannot_be_read",
     {{"m", folder()}, {"m/menu", file_state::link_to("/proc/self/mem")}},
     {"m"},
     "m/menu:1: error: the menu file cannot be read from this line on; a compile fails here\n"
     "m: Error reading menu file. (no cache made)\n",
     1,
     {{"m", folder()}, {"m/menu", file_state::link_to("/proc/self/mem")}},
     "",
     true,
     needs::posix},
    {"quiet_a_menu_that_cannot_be_read",
     {{"m", folder()}, {"m/menu", file_state::link_to("/proc/self/mem")}},
     {"-q", "-r", "m"},
     "m/menu:1: error: the menu file cannot be read from this line on; a compile fails here\n"
     "m: Error reading menu file. (no cache made)\n",
     1,
     {{"m", folder()}, {"m/menu", file_state::link_to("/proc/self/mem")}},
     "",
     false,
     needs::posix},
    // A menu that cannot be opened has its reason on the folder's line, as
    // it had.
    {"a_missing_menu_keeps_its_one_line",
     {{"e", folder()}},
     {"-q", "e"},
     "e: Error opening menu file.\n",
     1,
     {{"e", folder()}},
     "",
     false},
    {"the_plain_run_keeps_its_one_message",
     {{"menu", file(bad_menu)}, {"cache", file(earlier)}},
     {},
     "Fatal error on line 5: nmae?\n",
     0,
     {{"menu", file(bad_menu)}},
     "",
     true,
     needs::posix,
     {run_in("."), -1, -1, -1}},
};

DIRBAKE_TREE_CASE_TABLE(failure_findings, cases);

}  // namespace
