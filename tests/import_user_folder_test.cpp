// dirbake --import --user-folders with an account of the test's own,
// which nss_wrapper stands in: which folder is a user's, served as
// /~USER/, where HOME/NAME is a folder, a link of the account's, or a link
// or a folder of another owner.
//
// Without nss_wrapper the tests are skipped, unless DIRBAKE_REQUIRE_TOOLS=1
// (as in CI), which makes that a failure. The cases with another owner
// need root, and are skipped without it.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

using dirbake::testing::program_result;
using dirbake::testing::read_file;
using dirbake::testing::scratch_directory;
using dirbake::testing::write_file;

const std::string gophermap = "0Plan\tplan.txt\n";
const std::string users_menu = "name Plan\npath /~tilde/plan.txt\ntype 0\nhost my.host\n";
const std::string top_menu = "name Plan\npath /plan.txt\ntype 0\nhost my.host\n";

// Who owns a file of a case: the account, or root where the test is root.
enum class owner { account, root };

struct user_folder_case {
  const char* name;
  // HOME/public_gopher is a link to data/tilde, of this owner; or, where
  // it is not `linked`, the folder itself.
  bool linked;
  owner link_owner;
  owner folder_owner;
  std::vector<std::string> options;
  // The folder named, and the folder whose menu is written, below the run
  // folder.
  std::string named;
  std::string written;
  // The line printed, with HOME standing for the account's home.
  std::string printed;
  int exit_status;
  // The menu written, or "" for none.
  std::string menu;
};

void PrintTo(const user_folder_case& c, std::ostream* out) {
  *out << c.name;
}

std::string with_home(std::string text, const std::string& home) {
  const std::string mark = "HOME";
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
    text.replace(at, mark.size(), home);
    at += home.size();
  }
  return text;
}

class import_user_folder : public ::testing::TestWithParam<user_folder_case> {};

TEST_P(import_user_folder, follows_a_link_in_a_home_only_where_the_account_owns_it) {
  const user_folder_case& c = GetParam();
  if (dirbake::testing::nss_wrapper_library().empty()) {
    if (dirbake::testing::environment("DIRBAKE_REQUIRE_TOOLS", "0") == "1") {
      FAIL() << "nss_wrapper (libnss-wrapper) is not installed";
    }
    GTEST_SKIP() << "nss_wrapper (libnss-wrapper) is not installed";
  }
  const bool as_root = getuid() == 0;
  if (!as_root && (c.link_owner == owner::root || c.folder_owner == owner::root)) {
    GTEST_SKIP() << "files of another owner than the account need root to be made";
  }
  // As root, the account is another user's; otherwise it is this user.
  const unsigned user = as_root ? 4242 : getuid();
  const scratch_directory scratch;
  const std::string run = scratch.run_folder();
  const std::string home = run + "/home/tilde";
  const std::string passwd = scratch.top() + "/passwd";
  const std::string group = scratch.top() + "/group";
  ASSERT_TRUE(write_file(passwd, "tilde:x:" + std::to_string(user) + ":" + std::to_string(user) +
                                     "::" + home + ":/bin/sh\n"));
  ASSERT_TRUE(write_file(group, "tilde:x:" + std::to_string(user) + ":\n"));
  namespace fs = std::filesystem;
  const std::string folder = c.linked ? run + "/data/tilde" : home + "/public_gopher";
  fs::create_directories(home);
  fs::create_directories(folder + "/sub");
  if (c.linked) {
    fs::create_symlink("../../data/tilde", home + "/public_gopher");
  }
  ASSERT_TRUE(write_file(folder + "/gophermap", gophermap));
  ASSERT_TRUE(write_file(folder + "/sub/gophermap", gophermap));
  for (const std::string& path : {run + "/home", home, run + "/data", folder, folder + "/sub"}) {
    chmod(path.c_str(), 0755);
  }
  if (as_root) {
    const auto give = [](const std::string& path, unsigned to) {
      ASSERT_EQ(lchown(path.c_str(), to, to), 0) << path;
    };
    give(run + "/home", user);
    give(home, user);
    const unsigned folders = c.folder_owner == owner::account ? user : 0;
    for (const std::string& path :
         {folder, folder + "/gophermap", folder + "/sub", folder + "/sub/gophermap"}) {
      give(path, folders);
    }
    if (c.linked) {
      give(home + "/public_gopher", c.link_owner == owner::account ? user : 0);
    }
  }
  dirbake::testing::run_settings settings;
  settings.wrapper = {"env"};
  for (std::string& variable : dirbake::testing::test_accounts_environment(passwd, group)) {
    settings.wrapper.push_back(std::move(variable));
  }
  std::vector<std::string> arguments = {"--import", "--host", "my.host", "--user-folders",
                                        "public_gopher"};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  arguments.push_back(c.named);
  const program_result imported = dirbake::testing::run_program(scratch, arguments, settings);
  EXPECT_EQ(imported.standard_output, with_home(c.printed, home));
  EXPECT_EQ(imported.standard_error, "");
  EXPECT_EQ(imported.exit_status, c.exit_status);
  const std::string written = run + "/" + c.written + "/menu";
  EXPECT_EQ(read_file(written), c.menu);
  EXPECT_EQ(fs::exists(fs::symlink_status(written)), !c.menu.empty());
}

const user_folder_case user_folder_cases[] = {
    {"a_folder_in_the_home",
     false,
     owner::account,
     owner::account,
     {},
     "home/tilde/public_gopher",
     "home/tilde/public_gopher",
     "home/tilde/public_gopher: Imported 1 line from gophermap.\n",
     0,
     users_menu},
    {"every_folder_below_the_homes",
     false,
     owner::account,
     owner::account,
     {"-r"},
     "home",
     "home/tilde/public_gopher/sub",
     "home/tilde/public_gopher: Imported 1 line from gophermap.\n"
     "home/tilde/public_gopher/sub: Imported 1 line from gophermap.\n",
     0,
     "name Plan\npath /~tilde/sub/plan.txt\ntype 0\nhost my.host\n"},
    {"the_accounts_link_named_in_the_home",
     true,
     owner::account,
     owner::account,
     {},
     "home/tilde/public_gopher",
     "data/tilde",
     "home/tilde/public_gopher: Imported 1 line from gophermap.\n",
     0,
     users_menu},
    {"the_folder_the_accounts_link_leads_to",
     true,
     owner::account,
     owner::account,
     {},
     "data/tilde",
     "data/tilde",
     "data/tilde: Imported 1 line from gophermap.\n",
     0,
     users_menu},
    {"a_folder_below_the_one_the_accounts_link_leads_to",
     true,
     owner::account,
     owner::account,
     {"-r"},
     "data",
     "data/tilde/sub",
     "data/tilde: Imported 1 line from gophermap.\n"
     "data/tilde/sub: Imported 1 line from gophermap.\n",
     0,
     "name Plan\npath /~tilde/sub/plan.txt\ntype 0\nhost my.host\n"},
    // gophernicus follows root's link and serves the folder as ~tilde's;
    // the import, which does not, makes no selectors for it.
    {"a_link_of_another_owner_named_in_the_home",
     true,
     owner::root,
     owner::account,
     {},
     "home/tilde/public_gopher",
     "data/tilde",
     "home/tilde/public_gopher: Not imported: ~tilde's folder HOME/public_gopher leads here "
     "through a link of another owner than the account's, which the import does not follow.\n",
     1,
     ""},
    {"the_folder_a_link_of_another_owner_leads_to",
     true,
     owner::root,
     owner::account,
     {"-r"},
     "data/tilde",
     "data/tilde/sub",
     "data/tilde: Not imported: ~tilde's folder HOME/public_gopher leads here through a link of "
     "another owner than the account's, which the import does not follow.\n"
     "data/tilde/sub: Not imported: ~tilde's folder HOME/public_gopher leads here through a link "
     "of another owner than the account's, which the import does not follow.\n",
     1,
     ""},
    // The account's link may lead only to what the account owns.
    {"the_accounts_link_to_a_folder_of_another_owner",
     true,
     owner::account,
     owner::root,
     {},
     "home/tilde/public_gopher",
     "data/tilde",
     "home/tilde/public_gopher: Error opening folder. (a link of another owner; left alone)\n",
     1,
     ""},
    // That folder is root's, and no user's: its selectors start at the top.
    {"a_folder_of_another_owner_the_accounts_link_leads_to",
     true,
     owner::account,
     owner::root,
     {},
     "data/tilde",
     "data/tilde",
     "data/tilde: Imported 1 line from gophermap.\n",
     0,
     top_menu},
};

INSTANTIATE_TEST_SUITE_P(, import_user_folder, ::testing::ValuesIn(user_folder_cases),
                         [](const ::testing::TestParamInfo<user_folder_case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
