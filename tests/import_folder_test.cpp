// dirbake --import in trees of folders laid down fresh for every case: its
// console output, its exit status and the whole tree it leaves, so that a
// menu written where none should be, a menu replaced or a temporary file
// left behind shows.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "end_to_end_support.h"
#include "program_runner.h"
#include "tree_cases.h"

namespace {

using dirbake::testing::file;
using dirbake::testing::file_state;
using dirbake::testing::folder;
using dirbake::testing::needs;
using dirbake::testing::nobody;
using dirbake::testing::tree;
using dirbake::testing::tree_case;

// Three map lines of different kinds: a title, a line of plain text, and an item with only a name
// and a selector, its type the leading 1. The item gives no host and no port, so what the menu
// says of its server has to come from the command line. The menu constant below is the exact
// answer to this text; change the two together.
const std::string gophermap = "!Top\nHello\n1Sub\tsub\n";
// Line by line from the map: "!Top" becomes the five settings from name to port 1, "Hello" becomes
// ": Hello", and "1Sub" with selector "sub" becomes the last four. The selector turns into /sub
// because the folder is the top of the site; the same kind of item in site/a, imported with site
// as its top, gets /a/f. The host comes from --host, and no port is written for Sub, as neither
// the map nor an option names one.
const std::string menu =
    "name Top\npath TITLE\ntype i\nhost null.host\nport 1\n: Hello\nname Sub\npath /sub\ntype 1\n"
    "host my.host\n";
// The count is of the map's own lines, three here, not of the ten lines of the menu. It starts
// with the folder as named on the command line, so it fits only runs that reach that folder as
// "site"; a run through the link "top" spells its own.
const std::string imported = "site: Imported 3 lines from gophermap.\n";
// Text that occurs nowhere else in the tables. Were it read through a user's link, it would turn
// up in the console output or in a menu, and the comparison with the expected tree or output would
// fail.
const std::string secret_bytes = "root's own, for root's eyes\n";

// Puts the options that a plain import needs before those of the case. The host is fixed, which is
// why the expected menus say "host my.host" for items that name none. Tests of a missing or
// doubled --host can't use this and spell out their arguments in full.
std::vector<std::string> import_of(std::vector<std::string> more) {
  std::vector<std::string> arguments = {"--import", "--host", "my.host"};
  // The case's words keep their order, so an option stays next to its value: {"--port", "7070",
  // "site"} ends as --import --host my.host --port 7070 site.
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// Marks an entry as belonging to nobody instead of the account that runs the tests. Laying down
// such an entry means giving a file away, so a case that uses this has to ask for needs::root.
file_state users(file_state state) {
  return state.owned_by(nobody);
}

// A root-only file beside a user's folder, as on a shared host.
tree users_site(const tree& held) {
  // The secret folder is closed to the user by its mode and the file in it by its own, so only a
  // run with root's rights could carry the text across. The site folder belongs to the user, who
  // may therefore put any link, pipe or map into it.
  tree entries = {{"secret", folder().with_mode(0700)},
                  {"secret/file", file(secret_bytes).with_mode(0600)},
                  {"site", users(folder()).with_mode(0755)}};
  // The case's entries go last, so that "site" stands in the list before anything that lies in it,
  // such as "site/gophermap".
  entries.insert(entries.end(), held.begin(), held.end());
  return entries;
}

// The tree expected after a run on users_site, with the case's own entries added. The folders are
// given without owner or mode here although they were laid down with them; a case states an owner
// or mode where it is the point, as for the menu that has to be the user's. The secret file is
// repeated with text and mode, so a change to either shows.
tree users_site_after(const tree& held) {
  tree entries = {{"secret", folder()},
                  {"secret/file", file(secret_bytes).with_mode(0600)},
                  {"site", folder()}};
  entries.insert(entries.end(), held.begin(), held.end());
  return entries;
}

// A user's folder that is a link of theirs to a tree only root may read:
// nothing of that tree is read or written.
const tree linked_to_roots_tree = {
    {"secret", folder().with_mode(0700)},
    {"secret/gophermap", file("x\n").with_mode(0600)},
    {"site", folder()},
    {"site/evil", users(folder())},
    {"site/evil/public_gopher", users(file_state::link_to("../../secret"))}};
// The link is resolved from site/evil, so ../../secret climbs to the top of the scratch tree and
// lands in secret. A menu written through it would appear as secret/menu, which this list doesn't
// have. Apart from owners and modes the entries are those laid down before the run.
const tree linked_to_roots_tree_after = {
    {"secret", folder()},
    {"secret/gophermap", file("x\n").with_mode(0600)},
    {"site", folder()},
    {"site/evil", folder()},
    {"site/evil/public_gopher", file_state::link_to("../../secret")}};
// The whole output of three cases: the link named as the folder, as the tree for -r, and as
// --root. In the last, the folder to import is secret itself, yet only the link is reported,
// because a top that can't be opened ends the run before any folder is tried.
const std::string linked_folder_left_alone =
    "site/evil/public_gopher: Error opening folder. (a link of another owner; left alone)\n";

// A row gives its name, the tree before, the arguments, standard output, the exit status, the tree
// after and standard error, and near its end what it needs of the system. The status is 1 as soon
// as one folder is not imported, even if others were: with -r, site/d keeps its menu and is
// refused while three other folders succeed. Warnings alone leave it 0. They go to standard
// output, except with --print, where the menu takes that stream and they move to standard error.
const tree_case cases[] = {
    {"imports_a_folder_and_writes_no_cache",
     {{"site", folder()}, {"site/gophermap", file(gophermap)}},
     import_of({"site"}),
     imported,
     0,
     {{"site", folder()}, {"site/gophermap", file(gophermap)}, {"site/menu", file(menu)}},
     "",
     false,
     needs::nothing},
    {"gives_each_item_the_port_it_has",
     {{"site", folder()}, {"site/gophermap", file("1A\ta\n1B\tb\th\t70\n")}},
     import_of({"--port", "7070", "site"}),
     "site: Imported 2 lines from gophermap.\n",
     0,
     {{"site", folder()},
      {"site/gophermap", file("1A\ta\n1B\tb\th\t70\n")},
      {"site/menu", file("name A\npath /a\ntype 1\nhost my.host\nport 7070\nname B\npath b\ntype "
                         "1\nhost h\n")}},
     "",
     false,
     needs::posix},
    {"never_replaces_a_menu",
     {{"site", folder()}, {"site/gophermap", file(gophermap)}, {"site/menu", file(": mine\n")}},
     import_of({"site"}),
     "site: Not imported: a menu is already there.\n",
     1,
     {{"site", folder()}, {"site/gophermap", file(gophermap)}, {"site/menu", file(": mine\n")}},
     "",
     false,
     needs::nothing},
    {"a_dry_run_writes_nothing",
     {{"site", folder()}, {"site/gophermap", file("  x\n")}},
     import_of({"-n", "site"}),
     "site/gophermap:1: warning: the info text starts with \"  \", which gophernicus sends; a "
     "menu value loses its leading spaces, tabs and \"=\", so the menu's starts after them\n"
     "site: would import 1 line from gophermap\n",
     0,
     {{"site", folder()}, {"site/gophermap", file("  x\n")}},
     "",
     false,
     needs::nothing},
    {"print_writes_the_menu_to_standard_output_and_says_the_rest_on_standard_error",
     {{"site", folder()}, {"site/gophermap", file("  x\n")}},
     import_of({"--print", "site"}),
     ": x\n",
     0,
     {{"site", folder()}, {"site/gophermap", file("  x\n")}},
     "site/gophermap:1: warning: the info text starts with \"  \", which gophernicus sends; a "
     "menu value loses its leading spaces, tabs and \"=\", so the menu's starts after them\n",
     false,
     needs::posix},
    {"print_shows_a_map_whose_folder_has_a_menu",
     {{"site", folder()}, {"site/gophermap", file("x\n")}, {"site/menu", file(": mine\n")}},
     import_of({"--print", "site"}),
     ": x\n",
     0,
     {{"site", folder()}, {"site/gophermap", file("x\n")}, {"site/menu", file(": mine\n")}},
     "",
     false,
     needs::posix},
    {"an_executable_gophermap_is_refused",
     {{"site", folder()}, {"site/gophermap", file("#!/bin/sh\necho hi\n").with_mode(0755)}},
     import_of({"site"}),
     "site: Not imported: gophermap is executable, and gophernicus runs it to make the menu.\n",
     1,
     {{"site", folder()}, {"site/gophermap", file("#!/bin/sh\necho hi\n")}},
     "",
     false,
     needs::posix},
    {"a_folder_without_a_gophermap",
     {{"site", folder()}},
     import_of({"site", "nowhere"}),
     "site: Error opening gophermap file.\nnowhere: Error opening gophermap file.\n",
     1,
     {{"site", folder()}},
     "",
     false,
     needs::posix},
    {"a_gophermap_that_is_no_regular_file",
     {{"site", folder()}, {"site/gophermap", file_state::fifo()}},
     import_of({"site"}),
     "site: Error opening gophermap file. (gophermap is not a regular file; left alone)\n",
     1,
     {{"site", folder()}, {"site/gophermap", file_state::fifo()}},
     "",
     false,
     needs::posix},
    {"every_folder_below_with_a_gophermap",
     {{"site", folder()},
      {"site/gophermap", file(gophermap)},
      {"site/a", folder()},
      {"site/a/gophermap", file("0F\tf\n")},
      {"site/b", folder()},
      {"site/b/c", folder()},
      {"site/b/c/gophermap", file("1Up\t..\n")},
      {"site/d", folder()},
      {"site/d/gophermap", file("x\n")},
      {"site/d/menu", file(": mine\n")}},
     import_of({"-r", "site"}),
     imported + "site/a: Imported 1 line from gophermap.\n"
                "site/b/c: Imported 1 line from gophermap.\n"
                "site/d: Not imported: a menu is already there.\n",
     1,
     {{"site", folder()},
      {"site/gophermap", file(gophermap)},
      {"site/menu", file(menu)},
      {"site/a", folder()},
      {"site/a/gophermap", file("0F\tf\n")},
      {"site/a/menu", file("name F\npath /a/f\ntype 0\nhost my.host\n")},
      {"site/b", folder()},
      {"site/b/c", folder()},
      {"site/b/c/gophermap", file("1Up\t..\n")},
      {"site/b/c/menu", file("name Up\npath /b/c/..\ntype 1\nhost my.host\n")},
      {"site/d", folder()},
      {"site/d/gophermap", file("x\n")},
      {"site/d/menu", file(": mine\n")}},
     "",
     false,
     needs::nothing},
    {"a_tree_without_a_gophermap",
     {{"site", folder()}, {"site/a", folder()}, {"site/a/menu", file(": mine\n")}},
     import_of({"-r", "site"}),
     "site: No gophermap found.\n",
     1,
     {{"site", folder()}, {"site/a", folder()}, {"site/a/menu", file(": mine\n")}},
     "",
     false,
     needs::posix},
    {"the_root_makes_the_selectors_of_a_folder_below_it",
     {{"site", folder()}, {"site/a", folder()}, {"site/a/gophermap", file("0F\tf\n")}},
     import_of({"--root", "site", "site/a"}),
     "site/a: Imported 1 line from gophermap.\n",
     0,
     {{"site", folder()},
      {"site/a", folder()},
      {"site/a/gophermap", file("0F\tf\n")},
      {"site/a/menu", file("name F\npath /a/f\ntype 0\nhost my.host\n")}},
     "",
     false,
     needs::posix},
    {"a_folder_outside_the_root",
     {{"site", folder()}, {"site/gophermap", file("x\n")}, {"site/a", folder()}},
     import_of({"--root", "site/a", "site"}),
     "site: Not imported: the folder is not below the top site/a.\n",
     1,
     {{"site", folder()}, {"site/gophermap", file("x\n")}, {"site/a", folder()}},
     "",
     false,
     needs::posix},
    {"a_root_that_is_not_there",
     {{"site", folder()}, {"site/gophermap", file("x\n")}},
     import_of({"--root", "nowhere", "site"}),
     "nowhere: Error opening folder.\n",
     1,
     {{"site", folder()}, {"site/gophermap", file("x\n")}},
     "",
     false,
     needs::posix},
    {"includes_a_map_of_the_site_and_nothing_outside_it",
     {{"site", folder()},
      {"site/gophermap", file("=inc\n=../outside\n=/etc/hostname\n")},
      {"site/inc", file("Included\n")},
      {"outside", file("Outside\n")}},
     import_of({"site"}),
     "site/gophermap:2: warning: gophernicus includes \"../outside\" here, but the import does "
     "not read it: it lies outside the site; the menu gets the line as a comment\n"
     "site/gophermap:3: warning: gophernicus includes \"/etc/hostname\" here, but the import "
     "does not read it: it lies outside the site; the menu gets the line as a comment\n"
     "site: Imported 3 lines from gophermap.\n",
     0,
     {{"site", folder()},
      {"site/gophermap", file("=inc\n=../outside\n=/etc/hostname\n")},
      {"site/inc", file("Included\n")},
      {"site/menu", file("# =inc\n: Included\n# =../outside\n# =/etc/hostname\n")},
      {"outside", file("Outside\n")}},
     "",
     false,
     needs::posix},
    {"the_menu_of_a_users_folder_is_the_users",
     users_site({{"site/gophermap", users(file(gophermap))}}),
     import_of({"site"}),
     imported,
     0,
     users_site_after(
         {{"site/gophermap", file(gophermap)}, {"site/menu", users(file(menu)).with_mode(0644)}}),
     "",
     false,
     needs::root,
     {{}, -1, 022, -1}},
    {"a_users_gophermap_linked_to_a_root_only_file_is_left_alone",
     users_site({{"site/gophermap", users(file_state::link_to("../secret/file"))}}),
     import_of({"site"}),
     "site: Error opening gophermap file. (gophermap is a link to a file of another owner; left "
     "alone)\n",
     1, users_site_after({{"site/gophermap", file_state::link_to("../secret/file")}}), "", false,
     needs::root},
    {"a_users_include_linked_to_a_root_only_file_is_left_out",
     users_site({{"site/gophermap", users(file("=inc\n"))},
                 {"site/inc", users(file_state::link_to("../secret/file"))}}),
     import_of({"site"}),
     "site/gophermap:1: warning: gophernicus includes \"inc\" here, but the import does not read "
     "it: the included file is a link to a file of another owner; the menu gets the line as a "
     "comment\n"
     "site: Imported 1 line from gophermap.\n",
     0,
     users_site_after({{"site/gophermap", file("=inc\n")},
                       {"site/inc", file_state::link_to("../secret/file")},
                       {"site/menu", users(file("# =inc\n"))}}),
     "", false, needs::root},
    {"a_folder_named_through_a_users_link_to_a_root_only_tree_is_left_alone", linked_to_roots_tree,
     import_of({"site/evil/public_gopher"}), linked_folder_left_alone, 1,
     linked_to_roots_tree_after, "", false, needs::root},
    {"a_tree_named_through_a_users_link_to_a_root_only_tree_is_left_alone", linked_to_roots_tree,
     import_of({"-r", "site/evil/public_gopher"}), linked_folder_left_alone, 1,
     linked_to_roots_tree_after, "", false, needs::root},
    {"a_root_named_through_a_users_link_to_a_root_only_tree_is_left_alone", linked_to_roots_tree,
     import_of({"--root", "site/evil/public_gopher", "secret"}), linked_folder_left_alone, 1,
     linked_to_roots_tree_after, "", false, needs::root},
    // Root's own link leads where it leads.
    {"roots_link_to_a_folder_is_followed",
     {{"site", folder()},
      {"site/gophermap", file(gophermap)},
      {"top", file_state::link_to("site")}},
     import_of({"top"}),
     "top: Imported 3 lines from gophermap.\n",
     0,
     {{"site", folder()},
      {"site/gophermap", file(gophermap)},
      {"site/menu", file(menu)},
      {"top", file_state::link_to("site")}},
     "",
     false,
     needs::root},
    // Nothing that acts when opened is opened in someone else's folder, and
    // the run goes on at once.
    {"a_users_gophermap_or_include_that_is_no_regular_file_is_left_alone",
     users_site({{"site/gophermap", users(file("=fifo\n=device\n"))},
                 {"site/fifo", users(file_state::fifo())},
                 {"site/device", file_state::device()},
                 {"site/a", users(folder())},
                 {"site/a/gophermap", users(file_state::fifo())}}),
     import_of({"-r", "site"}),
     "site/gophermap:1: warning: gophernicus includes \"fifo\" here, but the import does not read "
     "it: the included file is not a regular file; the menu gets the line as a comment\n"
     "site/gophermap:2: warning: gophernicus includes \"device\" here, but the import does not "
     "read it: the included file is not a regular file; the menu gets the line as a comment\n"
     "site: Imported 2 lines from gophermap.\n"
     "site/a: Error opening gophermap file. (gophermap is not a regular file; left alone)\n",
     1,
     users_site_after({{"site/gophermap", file("=fifo\n=device\n")},
                       {"site/fifo", file_state::fifo()},
                       {"site/device", file_state::device()},
                       {"site/a", folder()},
                       {"site/a/gophermap", file_state::fifo()},
                       {"site/menu", users(file("# =fifo\n# =device\n"))}}),
     "", false, needs::root},
};

// Hands the whole table over under the name import_folders, so a further case needs just a row
// above. It has to come after the table, which it names.
DIRBAKE_TREE_CASE_TABLE(import_folders, cases);

// Made when asked, as the console's line break is a global of another file.
std::string try_help() {
  // The text opens with a line break of its own, so a comparison with it also requires that break
  // before "Try", not only the sentence.
  return dirbake::testing::with_console_line_breaks(
      "\nTry 'dirbake --help' for more information.\n");
}

// One command line that must be refused before any import starts, with the words expected in the
// refusal.
struct usage_case {
  const char* name;
  // The full list after the program's name. import_of is not used, since some rows leave out
  // --import or --host, or give a host that is wrong.
  std::vector<std::string> arguments;
  // The start of the message after "dirbake: ", not all of it. A row that ends in a line break,
  // such as "--port needs --import\n", also fixes where the first line stops; the others leave the
  // rest of it open.
  std::string complaint;
};

// A usage error says what is wrong, then the usage, and touches no file.
TEST(import_usage, bad_options_are_usage_errors) {
  // This table hides the one of the same name at file level, so the loop below runs these rows.
  // The two port numbers lie just outside the range on either side: 0 is one below the lowest
  // port, 65536 one above the highest.
  const usage_case cases[] = {
      {"no_host", {"--import", "site"}, "--import needs the server's host name, once"},
      {"two_hosts",
       {"--import", "--host", "a", "--host", "b", "site"},
       "--import needs the server's host name, once"},
      {"host_with_a_blank", {"--import", "--host", "a b", "site"}, "--import needs the server's"},
      {"port_zero", {"--import", "--host", "h", "--port", "0", "site"}, "the port must be"},
      {"port_too_high", {"--import", "--host", "h", "--port", "65536", "site"}, "the port must be"},
      {"port_a_word", {"--import", "--host", "h", "--port", "x", "site"}, "the port must be"},
      {"users_folder_with_a_slash",
       {"--import", "--host", "h", "--user-folders", "a/b", "site"},
       "the users' folder must be a name"},
      {"print_with_r",
       {"--import", "--host", "h", "--print", "-r", "site"},
       "--print takes a single folder, without -r"},
      {"print_two_folders",
       {"--import", "--host", "h", "--print", "a", "b"},
       "--print takes a single folder, without -r"},
      {"dry_run_and_print", {"--import", "--host", "h", "-n", "--print", "a"}, "-n and --print"},
      {"with_check", {"--import", "--host", "h", "-c", "site"}, "--import goes with none of"},
      {"with_watch", {"--import", "--host", "h", "--watch", "site"}, "--import goes with none of"},
      {"no_folder", {"--import", "--host", "h"}, "--import needs a folder"},
      {"port_without_import", {"--port", "70", "site"}, "--port needs --import\n"},
      {"every_user",
       {"--import", "--host", "h", "--users", "site"},
       "--users goes with no --import\n"},
      {"lowest_user_number",
       {"--import", "--host", "h", "--user-folders", "public_gopher", "--min-uid", "500", "site"},
       "--min-uid goes with no --import\n"},
  };
  for (const usage_case& c : cases) {
    // All rows share one test, so a failed check would not tell which row it was; the trace adds
    // the name to its message.
    SCOPED_TRACE(c.name);
    // Made anew in each pass, so that nothing a row leaves behind can reach the next.
    const dirbake::testing::scratch_directory scratch;
    // A map lies ready in the run folder, so a menu there would be the sign of an import that went
    // ahead. If the file can't be written, the assertion leaves the test function, and the
    // remaining rows are not run either.
    ASSERT_TRUE(dirbake::testing::write_file(scratch.run_folder() + "/gophermap", "x\n"));
    const dirbake::testing::program_result result =
        dirbake::testing::run_program(scratch, c.arguments);
    // 2 sets a wrong command line apart from a folder that could not be imported, for which the
    // table above expects 1.
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.standard_output, "");
    // Searching backwards from position 0 can match only at the very start: the result is 0 if the
    // text begins with the complaint and npos otherwise, even if the complaint stands further on.
    EXPECT_EQ(result.standard_error.rfind(
                  dirbake::testing::with_console_line_breaks("dirbake: " + c.complaint), 0),
              0u)
        << result.standard_error;
    // Checks that the hint is the very end of the text. The distance from where it is first found
    // to the end must equal its own length: with a hint of 44 characters and 144 in all, it has to
    // be found at 100. Anything printed after it makes the distance larger.
    EXPECT_EQ(result.standard_error.size() - result.standard_error.find(try_help()),
              try_help().size())
        << result.standard_error;
    // No menu was laid down, so the empty text here stands for a file that is not there.
    EXPECT_EQ(dirbake::testing::read_file(scratch.run_folder() + "/menu"), "");
  }
}

}  // namespace

// An import writes the folder's menu under the lock a compile takes, so no
// run compiles a menu half made; a folder another run holds is skipped,
// not waited for, and a preview of the import takes no lock.
TEST(import_lock, a_folder_another_run_holds_is_skipped_untouched) {
  // Asks about the program under test, not about this test's own build. The skip returns at once,
  // before a folder or lock is made.
  if (dirbake::testing::windows_program) {
    GTEST_SKIP() << "flock is a POSIX matter";
  }
  const dirbake::testing::scratch_directory scratch;
  const std::string site = scratch.run_folder() + "/site";
  // Everything after this depends on the folder, so a failure ends the test here instead of
  // showing up as a misleading result of the runs.
  ASSERT_EQ(mkdir(site.c_str(), 0755), 0);
  ASSERT_TRUE(dirbake::testing::write_file(site + "/gophermap", gophermap));
  // Taken before the first run and kept across the next two, until let_go. It needs the folder to
  // exist, so it comes after mkdir.
  dirbake::testing::held_folder_lock held(site);

  // The lock is released further down in this same function, so a program that waited for it would
  // never let this call return.
  const dirbake::testing::program_result skipped =
      dirbake::testing::run_program(scratch, {"--import", "--host", "my.host", "site"});
  EXPECT_EQ(skipped.standard_output, dirbake::testing::with_console_line_breaks(
                                         "site: skipped: another run holds this folder\n"));
  // A skipped folder counts as one not imported, so a script that calls the program can tell that
  // work is left.
  EXPECT_EQ(skipped.exit_status, 1);
  // Asks whether the file exists at all, so even an empty or half-written menu would be caught.
  EXPECT_NE(access((site + "/menu").c_str(), F_OK), 0) << "a menu was made under another's lock";

  // Still under the held lock. The same arguments with -n added must go through, which shows that
  // the preview doesn't ask for the lock.
  const dirbake::testing::program_result preview =
      dirbake::testing::run_program(scratch, {"--import", "--host", "my.host", "-n", "site"});
  EXPECT_EQ(preview.exit_status, 0) << preview.standard_output;

  // The last run repeats the first one's arguments on an unchanged folder, so the lock is the only
  // difference between being skipped and being imported.
  held.let_go();
  const dirbake::testing::program_result done =
      dirbake::testing::run_program(scratch, {"--import", "--host", "my.host", "site"});
  EXPECT_EQ(done.standard_output, dirbake::testing::with_console_line_breaks(imported));
  EXPECT_EQ(done.exit_status, 0);
  // Compared without the console's line breaks, unlike the output above: the menu is a file and
  // has plain "\n" at its line ends.
  EXPECT_EQ(dirbake::testing::read_file(site + "/menu"), menu);
  // The run must take its lock file away again when it is done, or the user's folder would keep a
  // stray file beside the menu.
  EXPECT_NE(access((site + "/.cache-lock").c_str(), F_OK), 0) << "the lock file outlived the run";
}
