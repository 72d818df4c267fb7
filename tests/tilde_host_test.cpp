// A shared ("tilde") host as its server sees it: the server's top and every
// account's HOME/NAME, with accounts made for the test that nss_wrapper
// stands in for. Each case lays down the homes, runs dirbake as root, or
// as one of the accounts, and compares the console, the exit status and
// every file below the run folder after the run.
//
// The accounts own their folders, which takes root to lay down: without
// it the cases are skipped.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end_support.h"
#include "program_runner.h"
#include "test_host.h"
#include "tree_cases.h"

namespace {

using dirbake::testing::after_banner;
using dirbake::testing::describe_tree;
using dirbake::testing::file;
using dirbake::testing::file_state;
using dirbake::testing::folder;
using dirbake::testing::host_account;
using dirbake::testing::lay_down_tree;
using dirbake::testing::program_result;
using dirbake::testing::run_program;
using dirbake::testing::same;
using dirbake::testing::scratch_directory;
using dirbake::testing::test_host;
using dirbake::testing::tree;
using dirbake::testing::tree_found;

constexpr int alice = 2001;
constexpr int bob = 2002;
constexpr int carol = 2003;
constexpr int dave = 2004;
// Below the lowest user number by default: an account of the system's.
constexpr int daemon_account = 999;

const std::vector<host_account> accounts = {
    {"alice", alice}, {"bob", bob}, {"carol", carol}, {"dave", dave}, {"sysop", daemon_account}};

// The homes, each its account's.
tree homes() {
  tree entries = {{"home", folder()}};
  for (const host_account& account : accounts) {
    entries.push_back({"home/" + account.name, folder().owned_by(account.user)});
  }
  return entries;
}

tree operator+(tree left, const tree& right) {
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

// The server's top, root's.
tree top(const std::string& menu) {
  return {{"srv", folder()}, {"srv/gopher", folder()}, {"srv/gopher/menu", file(menu)}};
}

// HOME/`folder_name` of `name`, a folder of `owner` with a menu.
tree users_site(const std::string& name, int owner, const std::string& menu,
                const std::string& folder_name = "public_gopher", int mode = -1) {
  const std::string path = "home/" + name + "/" + folder_name;
  file_state made = folder().owned_by(owner);
  if (mode >= 0) {
    made = made.with_mode(mode);
  }
  return {{path, made}, {path + "/menu", file(menu).owned_by(owner)}};
}

// An item of a menu, and the host its items name.
std::string item(const std::string& type, const std::string& name, const std::string& path) {
  return "name " + name + "\ntype " + type + "\npath " + path + "\n";
}
const std::string local = "host localhost\n";

// The menu that says only `text`, and its cache.
std::string says(const std::string& text) {
  return ": " + text + "\n";
}
file_state cache_saying(const std::string& text, int owner = -1) {
  return file("i" + text + "\ti\t\t\r\n").owned_by(owner);
}

struct tilde_case {
  const char* name;
  tree before;
  std::vector<std::string> arguments;
  // HOST stands for the run folder's whole path, in the arguments too.
  std::string console;
  int exit_status;
  // What the run makes; everything else stays as it was laid down.
  tree made = {};
  // The account that runs the program; root where it is -1.
  int run_as = -1;
  std::string error_output = "";
};

void PrintTo(const tilde_case& c, std::ostream* out) {
  *out << c.name;
}

class tilde_host : public ::testing::TestWithParam<tilde_case> {};

TEST_P(tilde_host, console_exit_status_and_the_files_left) {
  const tilde_case& c = GetParam();
  DIRBAKE_NEEDS_NSS_WRAPPER();
  if (geteuid() != 0) {
    GTEST_SKIP() << "the accounts' folders are theirs, which takes root to lay down";
  }
  const scratch_directory scratch;
  const test_host host(scratch, accounts);
  lay_down_tree(scratch.run_folder(), c.before);
  std::vector<std::string> arguments;
  for (const std::string& argument : c.arguments) {
    arguments.push_back(host.with_host(argument));
  }

  const program_result result = run_program(scratch, arguments, host.settings(c.run_as));

  const bool compiles =
      std::find(c.arguments.begin(), c.arguments.end(), "-c") == c.arguments.end() &&
      std::find(c.arguments.begin(), c.arguments.end(), "-q") == c.arguments.end();
  EXPECT_EQ(compiles ? after_banner(result.standard_output) : result.standard_output,
            host.with_host(c.console));
  EXPECT_EQ(result.standard_error, host.with_host(c.error_output));
  EXPECT_EQ(result.exit_status, c.exit_status);
  const tree after = c.before + c.made;
  const std::map<std::string, file_state> expected(after.begin(), after.end());
  const std::map<std::string, file_state> found = tree_found(scratch.run_folder(), expected);
  bool alike = found.size() == expected.size();
  for (const auto& [path, state] : expected) {
    const auto there = found.find(path);
    alike = alike && there != found.end() && same(there->second, state);
  }
  EXPECT_TRUE(alike) << "found:\n"
                     << describe_tree(found) << "expected:\n"
                     << describe_tree(expected);
}

const tilde_case cases[] = {
    // The top first, then each user's folder by the user's name, each
    // walked with -r.
    {"the_top_and_every_users_folder",
     homes() + top(says("top")) + users_site("bob", bob, says("bob")) +
         users_site("alice", alice, says("alice")) +
         tree{{"home/alice/public_gopher/phlog", folder().owned_by(alice)},
              {"home/alice/public_gopher/phlog/menu", file(says("phlog")).owned_by(alice)}},
     {"-r", "--root", "srv/gopher", "--users"},
     "srv/gopher: Compiled 1 lines.\n"
     "HOST/home/alice/public_gopher: Compiled 1 lines.\n"
     "HOST/home/alice/public_gopher/phlog: Compiled 1 lines.\n"
     "HOST/home/bob/public_gopher: Compiled 1 lines.\n",
     0,
     {{"srv/gopher/cache", cache_saying("top")},
      {"home/alice/public_gopher/cache", cache_saying("alice", alice)},
      {"home/alice/public_gopher/phlog/cache", cache_saying("phlog", alice)},
      {"home/bob/public_gopher/cache", cache_saying("bob", bob)}}},
    {"without_r_only_the_users_folders_themselves",
     homes() + top(says("top")) + users_site("alice", alice, says("alice")) +
         tree{{"home/alice/public_gopher/phlog", folder().owned_by(alice)},
              {"home/alice/public_gopher/phlog/menu", file(says("phlog")).owned_by(alice)}},
     {"--users"},
     "HOST/home/alice/public_gopher: Compiled 1 lines.\n",
     0,
     {{"home/alice/public_gopher/cache", cache_saying("alice", alice)}}},
    // A folder named, and a user's, each once.
    {"folders_named_then_the_users",
     homes() + top(says("top")) + users_site("alice", alice, says("alice")),
     {"--users", "HOST/home/alice/public_gopher", "srv/gopher"},
     "HOST/home/alice/public_gopher: Compiled 1 lines.\n"
     "srv/gopher: Compiled 1 lines.\n",
     0,
     {{"srv/gopher/cache", cache_saying("top")},
      {"home/alice/public_gopher/cache", cache_saying("alice", alice)}}},
    // The admin's cron line mails only what failed: a folder in a home that
    // the account does not own is no user's, and the server refuses it.
    {"the_cron_line_tells_only_of_a_folder_of_another_owner",
     homes() + top(says("top")) + users_site("alice", alice, says("alice")) +
         users_site("dave", 0, says("dave")),
     {"-q", "-r", "--root", "srv/gopher", "--users"},
     "HOST/home/dave/public_gopher: Error opening folder. (a folder of another owner than the "
     "account's; left alone)\n",
     1,
     {{"srv/gopher/cache", cache_saying("top")},
      {"home/alice/public_gopher/cache", cache_saying("alice", alice)}}},
    // The server neither lists nor serves it: it is the user's own affair.
    {"a_folder_others_may_not_read_is_passed_over",
     homes() + users_site("alice", alice, says("alice")) +
         users_site("carol", carol, says("carol"), "public_gopher", 0700),
     {"-r", "--users"},
     "HOST/home/alice/public_gopher: Compiled 1 lines.\n",
     0,
     {{"home/alice/public_gopher/cache", cache_saying("alice", alice)}}},
    {"an_account_below_the_lowest_user_number_is_left_out",
     homes() + users_site("alice", alice, says("alice")) +
         users_site("sysop", daemon_account, says("sysop")),
     {"-r", "--users"},
     "HOST/home/alice/public_gopher: Compiled 1 lines.\n",
     0,
     {{"home/alice/public_gopher/cache", cache_saying("alice", alice)}}},
    {"the_lowest_user_number_given",
     homes() + users_site("alice", alice, says("alice")) +
         users_site("sysop", daemon_account, says("sysop")),
     {"-r", "--users", "--min-uid", "999"},
     "HOST/home/alice/public_gopher: Compiled 1 lines.\n"
     "HOST/home/sysop/public_gopher: Compiled 1 lines.\n",
     0,
     {{"home/alice/public_gopher/cache", cache_saying("alice", alice)},
      {"home/sysop/public_gopher/cache", cache_saying("sysop", daemon_account)}}},
    {"the_accounts_own_link_to_its_folder",
     homes() + tree{{"data", folder()},
                    {"data/alice", folder().owned_by(alice)},
                    {"data/alice/menu", file(says("alice")).owned_by(alice)},
                    {"home/alice/public_gopher",
                     file_state::link_to("../../data/alice").owned_by(alice)}},
     {"-r", "--users"},
     "HOST/home/alice/public_gopher: Compiled 1 lines.\n",
     0,
     {{"data/alice/cache", cache_saying("alice", alice)}}},
    // gophernicus follows root's link and serves the folder as alice's;
    // dirbake, in a home, follows only the account's own.
    {"a_link_of_another_owner_is_not_followed",
     homes() + tree{{"data", folder()},
                    {"data/alice", folder().owned_by(alice)},
                    {"data/alice/menu", file(says("alice")).owned_by(alice)},
                    {"home/alice/public_gopher", file_state::link_to("../../data/alice")}},
     {"-r", "--users"},
     "HOST/home/alice/public_gopher: Error opening folder. (a link of another owner than the "
     "account's; left alone)\n",
     1},
    {"the_accounts_link_to_a_folder_of_another_owner",
     homes() + tree{{"data", folder()},
                    {"data/alice", folder()},
                    {"data/alice/menu", file(says("alice"))},
                    {"home/alice/public_gopher",
                     file_state::link_to("../../data/alice").owned_by(alice)}},
     {"-r", "--users"},
     "HOST/home/alice/public_gopher: Error opening folder. (a folder of another owner than the "
     "account's; left alone)\n",
     1},
    {"another_name_for_the_users_folders",
     homes() + users_site("alice", alice, says("alice"), "public_html") +
         users_site("bob", bob, says("bob")),
     {"-r", "--users", "--user-folders", "public_html"},
     "HOST/home/alice/public_html: Compiled 1 lines.\n",
     0,
     {{"home/alice/public_html/cache", cache_saying("alice", alice)}}},
    // The links of a tilde host: between users, to the top, and to what the
    // server refuses. The top's menu links alice's folder, hers links bob's
    // and the top; bob's phlog is linked only from alice's menu.
    {"links_between_users_and_to_the_top",
     homes() + top(local + item("1", "Alice", "/~alice/") + item("0", "About", "/about.txt")) +
         tree{{"srv/gopher/about.txt", file("about\n")}} +
         users_site("alice", alice,
                    local + item("0", "Recipe", "/~alice/recipe.txt") +
                        item("0", "Recipes", "/~alice/recipes.txt") +
                        item("0", "Photos", "/~alice/photos") + item("1", "Back", "/") +
                        item("0", "About", "/abuot.txt") +
                        item("1", "Bob's phlog", "/~bob/phlog")) +
         tree{{"home/alice/public_gopher/recipe.txt", file("soup\n").owned_by(alice)},
              {"home/alice/public_gopher/photos", folder().owned_by(alice)}} +
         users_site("bob", bob, says("bob")) +
         tree{{"home/bob/public_gopher/phlog", folder().owned_by(bob)},
              {"home/bob/public_gopher/phlog/menu", file(says("phlog")).owned_by(bob)},
              {"home/bob/public_gopher/old", folder().owned_by(bob)},
              {"home/bob/public_gopher/old/menu", file(says("old")).owned_by(bob)}},
     {"-c", "-r", "--root", "srv/gopher", "--users"},
     "srv/gopher: no problems\n"
     "HOST/home/alice/public_gopher/menu:5: error: the item \"Recipes\" links to "
     "\"/~alice/recipes.txt\", which a reader cannot be served; did you mean "
     "\"/~alice/recipe.txt\"?\n"
     "HOST/home/alice/public_gopher/menu:8: error: the item \"Photos\" has type \"0\", which needs "
     "a file, but \"/~alice/photos\" is a folder; make it type 1\n"
     "HOST/home/alice/public_gopher/menu:14: error: the item \"About\" links to \"/abuot.txt\", "
     "which a reader cannot be served; did you mean \"/about.txt\"?\n"
     "HOST/home/alice/public_gopher: 3 errors\n"
     "HOST/home/bob/public_gopher: no problems\n"
     "HOST/home/bob/public_gopher/old: no problems\n"
     "HOST/home/bob/public_gopher/phlog: no problems\n"
     "HOST/home/bob/public_gopher/old: warning: no menu links to this folder\n"
     "8 links followed, 0 not followed\n",
     1},
    // Without the server's top, a user's "/" selectors lead nowhere known.
    {"a_slash_in_a_users_folder_without_the_top",
     homes() + users_site("alice", alice,
                          local + item("0", "About", "/about.txt") + item("1", "Mine", "/~alice/")),
     {"-c", "-r", "--users", "-v"},
     "HOST/home/alice/public_gopher/menu:2: note: the item \"About\" is not followed: it starts "
     "with \"/\" in a user's folder, which the server reads from its top, and the check is not "
     "given that (--root names it)\n"
     "HOST/home/alice/public_gopher: no problems\n"
     "1 link followed, 1 not followed\n",
     0},
    // Each as the server refuses it, in its words.
    {"users_folders_the_server_refuses",
     homes() +
         users_site("alice", alice,
                    local + item("1", "Nobody", "/~alicia/") +
                        item("1", "Near a private one", "/~carl/") +
                        item("1", "The system's", "/~sysop/") + item("1", "Private", "/~carol/") +
                        item("1", "Root's", "/~dave/") + item("1", "None", "/~bob/") +
                        item("0", "Secret", "/~alice/secret.txt") +
                        item("0", "Root's file", "/~alice/roots.txt")) +
         tree{{"home/alice/public_gopher/secret.txt", file("s\n").owned_by(alice).with_mode(0600)},
              {"home/alice/public_gopher/roots.txt", file("r\n")}} +
         users_site("carol", carol, says("carol"), "public_gopher", 0700) +
         users_site("dave", 0, says("dave")) + users_site("sysop", daemon_account, says("sysop")),
     {"-c", "-r", "--users"},
     "HOST/home/alice/public_gopher/menu:2: error: the item \"Nobody\" links to \"/~alicia/\", "
     "but the server has no user \"alicia\"; did you mean \"/~alice/\"?\n"
     "HOST/home/alice/public_gopher/menu:5: error: the item \"Near a private one\" links to "
     "\"/~carl/\", but the server has no user \"carl\"; correct the user's name\n"
     "HOST/home/alice/public_gopher/menu:8: error: the item \"The system's\" links to "
     "\"/~sysop/\", but the server serves no folder of \"sysop\", an account numbered below 1000, "
     "the lowest user number (--min-uid)\n"
     "HOST/home/alice/public_gopher/menu:11: error: the item \"Private\" links to \"/~carol/\", "
     "which the server refuses: others may not read \"HOST/home/carol/public_gopher\", the folder "
     "of user \"carol\" (gophernicus: \"~/public_gopher not world-readable\"); its owner may chmod "
     "o+rx it\n"
     "HOST/home/alice/public_gopher/menu:14: error: the item \"Root's\" links to \"/~dave/\", "
     "which "
     "the server refuses: \"HOST/home/dave/public_gopher\", the folder of user \"dave\", is not "
     "the "
     "account's own (gophernicus: \"~/ and ~/public_gopher owned by different users\")\n"
     "HOST/home/alice/public_gopher/menu:17: error: the item \"None\" links to \"/~bob/\", but "
     "\"bob\" has no folder \"HOST/home/bob/public_gopher\" for the server to serve\n"
     "HOST/home/alice/public_gopher/menu:20: error: the item \"Secret\" links to "
     "\"/~alice/secret.txt\", which the server refuses: others may not read it (gophernicus: "
     "\"~/public_gopher not world-readable\")\n"
     "HOST/home/alice/public_gopher/menu:23: error: the item \"Root's file\" links to "
     "\"/~alice/roots.txt\", which the server refuses: \"/~alice/roots.txt\" is not owned by user "
     "\"alice\" (gophernicus: \"~/ and ~/public_gopher owned by different users\")\n"
     "HOST/home/alice/public_gopher: 8 errors\n"
     "HOST/home/dave/public_gopher: Error opening folder. (a folder of another owner than the "
     "account's; left alone)\n"
     "8 links followed, 0 not followed\n",
     1},
    // gophernicus follows root's link; the check says it does not.
    {"a_link_of_another_owner_named_in_a_home",
     homes() + users_site("alice", alice, local + item("1", "Bob", "/~bob/")) +
         tree{{"data", folder()},
              {"data/bob", folder().owned_by(bob)},
              {"data/bob/menu", file(says("bob")).owned_by(bob)},
              {"home/bob/public_gopher", file_state::link_to("../../data/bob")}},
     {"-c", "-r", "--users"},
     "HOST/home/alice/public_gopher/menu:2: warning: the item \"Bob\" links to \"/~bob/\", which "
     "the check does not follow: \"HOST/home/bob/public_gopher\", the folder of user \"bob\", is "
     "reached through a link of another owner than the account's, which dirbake does not follow, "
     "though gophernicus does; make it the account's own\n"
     "HOST/home/alice/public_gopher: 1 warning\n"
     "HOST/home/bob/public_gopher: Error opening folder. (a link of another owner than the "
     "account's; left alone)\n"
     "0 links followed, 1 not followed\n",
     1},
    // A run that names no folder covers the top, in every folder mode.
    {"a_compile_of_the_top_alone",
     top(says("top")) + tree{{"menu", file(says("here"))}},
     {"-r", "--root", "srv/gopher"},
     "srv/gopher: Compiled 1 lines.\n",
     0,
     {{"srv/gopher/cache", cache_saying("top")}}},
    {"a_check_of_the_top_alone",
     top(says("top")) + tree{{"menu", file("nmae x\n")}},
     {"-c", "-r", "--root", "srv/gopher"},
     "srv/gopher: no problems\n"
     "0 links followed, 0 not followed\n",
     0},
    // A user checks their own site: only their folder is walked, and the
    // folder of another, which they may not read, is not so much as named.
    {"a_users_own_check",
     homes() + top(says("top")) + tree{{"srv/gopher/about.txt", file("about\n")}} +
         users_site(
             "alice", alice,
             local + item("0", "About", "/about.txt") + item("0", "Plan", "/~alice/plan.txt") +
                 item("1", "Phlog", "/~alice/phlog") + item("0", "Carol", "/~carol/notes.txt")) +
         tree{{"home/alice/public_gopher/plan.txt", file("plan\n").owned_by(alice)},
              {"home/alice/public_gopher/phlog", folder().owned_by(alice)},
              {"home/alice/public_gopher/phlog/menu", file(says("phlog")).owned_by(alice)}} +
         users_site("carol", carol, "nmae x\n", "public_gopher", 0700) +
         tree{{"home/carol/public_gopher/note.txt", file("n\n").owned_by(carol)}},
     {"-c", "-r", "--user-folders", "public_gopher", "--root", "srv/gopher",
      "HOST/home/alice/public_gopher"},
     "HOST/home/alice/public_gopher/menu:11: error: the item \"Carol\" links to "
     "\"/~carol/notes.txt\", which the server refuses: others may not read "
     "\"HOST/home/carol/public_gopher\", the folder of user \"carol\" (gophernicus: "
     "\"~/public_gopher not world-readable\"); its owner may chmod o+rx it\n"
     "HOST/home/alice/public_gopher: 1 error\n"
     "HOST/home/alice/public_gopher/phlog: no problems\n"
     "4 links followed, 0 not followed\n",
     1,
     {},
     alice},
};

INSTANTIATE_TEST_SUITE_P(, tilde_host, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<tilde_case>& info) {
                           return std::string(info.param.name);
                         });

// gophernicus serves the host as root's commands leave it, in the mixed
// set-up: each user's compiled folder with its gophermap a link to the
// cache, and the top with a hand-written gophermap that sends the compiled
// menu and then the users' list. It finds its users with getpwnam, so it
// too runs with the test's accounts.
class gophernicus_tilde : public ::testing::Test {
 protected:
  void SetUp() override {
    DIRBAKE_NEEDS_NSS_WRAPPER();
    if (access(server.c_str(), X_OK) != 0) {
      if (dirbake::testing::environment("DIRBAKE_REQUIRE_TOOLS", "0") == "1") {
        FAIL() << server << " is not installed";
      }
      GTEST_SKIP() << server << " is not installed";
    }
    if (geteuid() != 0) {
      GTEST_SKIP() << "the accounts' folders are theirs, which takes root to lay down";
    }
  }

  // What gophernicus sends for `selector`, served from `top`.
  std::string fetch(const test_host& host, const std::string& top, const std::string& selector) {
    std::string command = "printf '%s\\r\\n' '" + selector + "' | timeout 10";
    for (const std::string& word : host.wrapper()) {
      command += " '" + word + "'";
    }
    // -nr: the suite may run as root, which gophernicus refuses without it;
    // -nm and -ns keep its counts out of shared memory and its requests
    // out of syslog; -nh and -nf leave out its header and footer.
    command += " " + server + " -r '" + top + "' -h localhost -u public_gopher -nr -nm -ns -nh -nf";
    command += " > '" + top + "/../../answer' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return dirbake::testing::read_file(top + "/../../answer");
  }

  const std::string server = "/usr/sbin/gophernicus";
};

struct menu_item {
  char type;
  std::string selector;
  std::string host;
};

std::vector<menu_item> items_of(const std::string& menu) {
  std::vector<menu_item> items;
  std::istringstream lines(menu);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line.substr(line.empty() ? 0 : 1));
    for (std::string field; std::getline(split, field, '\t');) {
      fields.push_back(field);
    }
    if (line.empty() || fields.size() < 3) {
      continue;
    }
    items.push_back({line[0], fields[1], fields[2]});
  }
  return items;
}

TEST_F(gophernicus_tilde, answers_every_local_link_and_lists_the_users) {
  const scratch_directory scratch;
  const test_host host(scratch, accounts);
  const std::string link = "host localhost\n";
  const tree site =
      homes() +
      top(link + "name Alice\ntype 1\npath /~alice/\nname About\ntype 0\npath /about.txt\n") +
      tree{{"srv/gopher/about.txt", file("about\n")},
           {"srv/gopher/gophermap", file("=cache\n~\n")}} +
      users_site("alice", alice,
                 link +
                     "name Back\ntype 1\npath /\nname Recipe\ntype 0\npath /~alice/recipe.txt\n" +
                     "name Phlog\ntype 1\npath /~alice/phlog\nname Bob\ntype 1\npath /~bob\n") +
      tree{{"home/alice/public_gopher/recipe.txt", file("soup\n").owned_by(alice)},
           {"home/alice/public_gopher/gophermap", file_state::link_to("cache").owned_by(alice)},
           {"home/alice/public_gopher/phlog", folder().owned_by(alice)},
           {"home/alice/public_gopher/phlog/menu",
            file(link + "name Up\ntype 1\npath /~alice/\n").owned_by(alice)},
           {"home/alice/public_gopher/phlog/gophermap",
            file_state::link_to("cache").owned_by(alice)}} +
      users_site("bob", bob, link + "name About\ntype 0\npath /about.txt\n") +
      tree{{"home/bob/public_gopher/gophermap", file_state::link_to("cache").owned_by(bob)}} +
      users_site("carol", carol, says("carol"), "public_gopher", 0700);
  lay_down_tree(scratch.run_folder(), site);
  const program_result compiled =
      run_program(scratch, {"-q", "-r", "--root", "srv/gopher", "--users"}, host.settings());
  ASSERT_EQ(compiled.standard_output, "");
  ASSERT_EQ(compiled.exit_status, 0);
  // The check follows every link as the server answers it.
  const program_result checked =
      run_program(scratch, {"-c", "-r", "--root", "srv/gopher", "--users", "-v"}, host.settings());
  EXPECT_EQ(checked.standard_output,
            host.with_host("srv/gopher: no problems\n"
                           "HOST/home/alice/public_gopher: no problems\n"
                           "HOST/home/alice/public_gopher/phlog: no problems\n"
                           "HOST/home/bob/public_gopher: no problems\n"
                           "8 links followed, 0 not followed\n"));
  EXPECT_EQ(checked.exit_status, 0);

  const std::string top_folder = scratch.run_folder() + "/srv/gopher";
  std::set<std::string> asked = {"/"};
  std::deque<std::string> menus = {"/"};
  std::string users_list;
  while (!menus.empty() && asked.size() < 100) {
    const std::string selector = menus.front();
    menus.pop_front();
    const std::string menu = fetch(host, top_folder, selector);
    if (selector == "/") {
      users_list = menu;
    }
    for (const menu_item& item : items_of(menu)) {
      EXPECT_NE(item.type, '3') << selector << " says: " << menu;
      if (item.host != "localhost" || (item.type != '0' && item.type != '1') ||
          !asked.insert(item.selector).second) {
        continue;
      }
      if (item.type == '1') {
        menus.push_back(item.selector);
      } else {
        const std::string text = fetch(host, top_folder, item.selector);
        EXPECT_EQ(text.find("Error:"), std::string::npos) << item.selector << ": " << text;
      }
    }
  }
  EXPECT_EQ(asked, (std::set<std::string>{"/", "/about.txt", "/~alice/", "/~alice/recipe.txt",
                                          "/~alice/phlog", "/~bob/", "/~bob"}));
  // The users' list names those whose folders the server serves.
  std::set<std::string> listed;
  for (const menu_item& item : items_of(users_list)) {
    if (item.selector.rfind("/~", 0) == 0) {
      listed.insert(item.selector);
    }
  }
  EXPECT_EQ(listed, (std::set<std::string>{"/~alice/", "/~bob/"}));
}

// The watch over a host whose accounts come and go: a new account's folder,
// a folder an account makes later, and a folder that NAME leads to anew are
// each compiled within 5 seconds, as the watch looks at the accounts every
// second; a folder whose account is gone, or that no longer counts, is
// dropped, and a save in it compiles nothing.
class watched_host {
 public:
  // Told of changes by the system, or, `polled`, looking for them every 20
  // milliseconds, as where it is told of none.
  watched_host(const tree& laid, bool polled) : host_(scratch_, accounts) {
    lay_down_tree(scratch_.run_folder(), laid);
    dirbake::testing::run_settings settings = host_.settings();
    if (polled) {
      settings.wrapper.push_back("DIRBAKE_WATCH_POLL=20");
    }
    program_ = std::make_unique<dirbake::testing::running_program>(
        scratch_, std::vector<std::string>{"--watch", "-r", "--users"}, settings);
  }

  const test_host& host() const { return host_; }
  std::string at(const std::string& path) const { return scratch_.run_folder() + "/" + path; }

  // Waits, at most `limit`, until the console after the banner has grown by
  // `more`, and fails where it reads anything else.
  ::testing::AssertionResult prints(const std::string& more,
                                    std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    expected_ += host_.with_host(more);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const std::string output = program_->standard_output();
      const std::size_t banner_end = output.find('\n', 1);
      const std::string shown =
          banner_end == std::string::npos ? "" : output.substr(banner_end + 1);
      if (shown == expected_) {
        return ::testing::AssertionSuccess();
      }
      if (expected_.compare(0, shown.size(), shown) != 0 || program_->has_ended() ||
          std::chrono::steady_clock::now() > deadline) {
        return ::testing::AssertionFailure() << "the console reads:\n"
                                             << shown << "instead of:\n"
                                             << expected_ << "standard error:\n"
                                             << program_->standard_error();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  scratch_directory scratch_;
  test_host host_;
  std::unique_ptr<dirbake::testing::running_program> program_;
  std::string expected_;
};

class tilde_host_watch : public ::testing::TestWithParam<bool> {};

TEST_P(tilde_host_watch, takes_in_the_folders_of_accounts_that_come_and_drops_those_that_go) {
  DIRBAKE_NEEDS_NSS_WRAPPER();
  if (geteuid() != 0) {
    GTEST_SKIP() << "the accounts' folders are theirs, which takes root to lay down";
  }
  watched_host watched(homes() + users_site("alice", alice, says("alice")) +
                           users_site("dave", dave, says("dave")) +
                           tree{{"data", folder()},
                                {"data/dave", folder().owned_by(dave)},
                                {"data/dave/menu", file(says("linked")).owned_by(dave)}},
                       GetParam());
  ASSERT_TRUE(
      watched.prints("HOST/home/alice/public_gopher: Compiled 1 lines.\n"
                     "HOST/home/dave/public_gopher: Compiled 1 lines.\n",
                     std::chrono::seconds(20)));

  // bob makes his folder.
  lay_down_tree(watched.host().run_folder(), users_site("bob", bob, says("bob")));
  ASSERT_TRUE(watched.prints("HOST/home/bob/public_gopher: Compiled 1 lines.\n"));

  // erin's account is made, home and all.
  lay_down_tree(watched.host().run_folder(), tree{{"home/erin", folder().owned_by(3005)}} +
                                                 users_site("erin", 3005, says("erin")));
  std::vector<host_account> now = accounts;
  now.push_back({"erin", 3005});
  watched.host().set_accounts(now);
  ASSERT_TRUE(watched.prints("HOST/home/erin/public_gopher: Compiled 1 lines.\n"));

  // dave's NAME becomes a link of his to another folder of his: that one
  // is compiled, and the old one is dropped.
  ASSERT_EQ(
      std::rename(watched.at("home/dave/public_gopher").c_str(), watched.at("data/old").c_str()),
      0);
  lay_down_tree(
      watched.host().run_folder(),
      tree{{"home/dave/public_gopher", file_state::link_to("../../data/dave").owned_by(dave)}});
  ASSERT_TRUE(watched.prints("HOST/home/dave/public_gopher: Compiled 1 lines.\n"));

  // The link is given to root: gophernicus would still follow it, the rule
  // does not.
  ASSERT_EQ(lchown(watched.at("home/dave/public_gopher").c_str(), 0, 0), 0);
  ASSERT_TRUE(
      watched.prints("HOST/home/dave/public_gopher: Error opening folder. (a link of "
                     "another owner than the account's; left alone)\n"));

  // alice's account goes, her home stays.
  now.erase(now.begin());
  watched.host().set_accounts(now);
  // A look at the accounts, and another, find her gone.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  for (const char* menu : {"home/alice/public_gopher/menu", "data/old/menu", "data/dave/menu"}) {
    ASSERT_TRUE(dirbake::testing::write_file(watched.at(menu), says("saved")));
  }
  // bob's save shows that the watch goes on, and comes after the looks at
  // the others' saves.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(dirbake::testing::write_file(watched.at("home/bob/public_gopher/menu"),
                                           says("bob") + says("saved")));
  ASSERT_TRUE(watched.prints("HOST/home/bob/public_gopher: Compiled 2 lines.\n"));
  EXPECT_EQ(dirbake::testing::read_file(watched.at("home/alice/public_gopher/cache")),
            "ialice\ti\t\t\r\n");
  EXPECT_EQ(dirbake::testing::read_file(watched.at("data/old/cache")), "idave\ti\t\t\r\n");
  EXPECT_EQ(dirbake::testing::read_file(watched.at("data/dave/cache")), "ilinked\ti\t\t\r\n");
}

INSTANTIATE_TEST_SUITE_P(, tilde_host_watch, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "polled" : "notified");
                         });

// A usage error says what is wrong in one line, and reads no account.
TEST(tilde_host_usage, bad_values_and_options_out_of_place) {
  struct usage_case {
    std::vector<std::string> arguments;
    std::string complaint;
  };
  const usage_case usage_cases[] = {
      {{"--users", "--min-uid", "x"},
       "the lowest user number must be a whole number from 0 up, not 'x'"},
      {{"--users", "--min-uid", "-1"},
       "the lowest user number must be a whole number from 0 up, not '-1'"},
      {{"--users", "--min-uid", "4294967295"},
       "the lowest user number must be a whole number from 0 up, not '4294967295'"},
      {{"--users", "--min-uid="},
       "the lowest user number must be a whole number from 0 up, not ''"},
      {{"--users", "--min-uid"}, "option '--min-uid' needs a value"},
      {{"-r", "--min-uid", "500", "."}, "--min-uid needs --users or --user-folders"},
      {{"--users", "--user-folders", "a/b"}, "the users' folder must be a name, not 'a/b'"},
      {{"--users", "--user-folders", ".."}, "the users' folder must be a name, not '..'"},
      {{"--print", "--users"}, "--print takes a single folder, without --users"},
      {{"--users=yes"}, "option '--users' takes no value"},
  };
  for (const usage_case& c : usage_cases) {
    const scratch_directory scratch;
    const program_result result = run_program(scratch, c.arguments);
    EXPECT_EQ(result.standard_output, "") << c.complaint;
    EXPECT_EQ(result.standard_error,
              "dirbake: " + c.complaint + "\nTry 'dirbake --help' for more information.\n");
    EXPECT_EQ(result.exit_status, 2) << c.complaint;
  }
}

}  // namespace
