// Runs dirbake --check -r on the fixture site under fixtures/links/site,
// whose menus hold one link of each case, and compares the whole report
// and the exit status with fixtures/links/reports/NAME. The site is copied
// to a scratch folder with what git cannot hold: "latest.txt", a symbolic
// link to software/NEWS.txt; "elsewhere", one to the folder above the top;
// and "secret.txt" readable by its owner alone. The check is run by the
// site's owner, who is told what keeps others out of their own files: as
// root, the site is given to nobody and checked as nobody. Then the example
// site, which must have no broken link.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "end_to_end_support.h"
#include "program_runner.h"
#include "tree_cases.h"

namespace {

using dirbake::testing::after_banner;
using dirbake::testing::judge_stderr;
using dirbake::testing::program_result;
using dirbake::testing::read_file;
using dirbake::testing::run_program;
using dirbake::testing::run_settings;
using dirbake::testing::scratch_directory;
using dirbake::testing::windows_program;
using dirbake::testing::with_console_line_breaks;

const std::string fixtures = std::string(DIRBAKE_FIXTURES_DIR) + "/links";

void run_shell(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Every file readable by others, whatever the umask, but the secret.
void lay_down_site(const scratch_directory& scratch) {
  const std::string links = scratch.run_folder() + "/links";
  run_shell("mkdir '" + links + "' && cp -R '" + fixtures + "/site' '" + links + "/' && cd '" +
            links + "/site' && chmod -R a+rX . && chmod 0600 secret.txt && " +
            "ln -s software/NEWS.txt latest.txt && ln -s .. elsewhere");
  if (geteuid() == 0) {
    run_shell("chown -R -h " + std::to_string(dirbake::testing::nobody) + ":" +
              std::to_string(dirbake::testing::nobody) + " '" + links + "'");
  }
}

// The site's owner, who laid it down.
run_settings as_the_sites_owner() {
  run_settings settings;
  if (geteuid() == 0) {
    settings.user = dirbake::testing::nobody;
  }
  return settings;
}

struct link_case {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  // A compile's report is compared after its banner.
  bool compiles = false;
};

const link_case cases[] = {
    {"whole_site", {"--check", "-r", "--host", "gopher.example.net", "links/site"}, 1},
    // The item of that host is one more link not followed.
    {"without_the_host_given", {"--check", "-r", "links/site"}, 1},
    // Selectors are paths from the root, so the folder's own are found.
    {"a_folder_below_the_root",
     {"--check", "-r", "--root", "links/site", "links/site/software"},
     1},
    // The folder is the top: its menu's "/software/NEWS.txt" is not there.
    {"a_folder_as_its_own_top", {"-c", "-r", "links/site/software"}, 1},
    // Links are followed only with -r; no folder is reported as unlinked.
    {"folders_named_without_recursion", {"--check", "links/site", "links/site/old"}, 0},
    {"a_compile_follows_no_link", {"-r", "links/site"}, 0, true},
    // Each link not followed is told of, with why, on its line.
    {"each_link_not_followed", {"--check", "-r", "-v", "links/site"}, 1},
};

class link_check : public ::testing::TestWithParam<link_case> {};

TEST_P(link_check, reports_what_it_should) {
  if (windows_program) {
    GTEST_SKIP() << "needs symbolic links and permission bits for others";
  }
  const link_case& c = GetParam();
  const scratch_directory scratch;
  lay_down_site(scratch);

  const program_result result = run_program(scratch, c.arguments, as_the_sites_owner());

  const std::string expected = read_file(fixtures + "/reports/" + c.name);
  EXPECT_EQ(c.compiles ? after_banner(result.standard_output) : result.standard_output,
            with_console_line_breaks(expected));
  EXPECT_EQ(result.exit_status, c.status);
  if (judge_stderr) {
    EXPECT_EQ(result.standard_error, "");
  }
}

INSTANTIATE_TEST_SUITE_P(fixture_site, link_check, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<link_case>& info) {
                           return std::string(info.param.name);
                         });

// The host names the site's links are followed to; --root names the
// server's top in every mode.
TEST(link_check_usage, host_needs_a_check_with_recursion) {
  const scratch_directory scratch;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--check", "--host", "gopher.example.net", "."},
        std::vector<std::string>{"-r", "--host", "gopher.example.net"},
        std::vector<std::string>{"--host=gopher.example.net", "."}}) {
    const program_result result = run_program(scratch, arguments);
    EXPECT_EQ(result.standard_output, "") << arguments[0];
    EXPECT_EQ(result.exit_status, 2) << arguments[0];
    if (judge_stderr) {
      EXPECT_EQ(result.standard_error.rfind("dirbake: --host needs --check and -r\n", 0), 0U)
          << result.standard_error;
    }
  }
}

TEST(link_check_usage, verbose_needs_a_check_with_recursion) {
  const scratch_directory scratch;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-v", "."}, std::vector<std::string>{"--check", "--verbose", "."},
        std::vector<std::string>{"-r", "-v"}}) {
    const program_result result = run_program(scratch, arguments);
    EXPECT_EQ(result.standard_output, "") << arguments[0];
    EXPECT_EQ(result.exit_status, 2) << arguments[0];
    if (judge_stderr) {
      EXPECT_EQ(result.standard_error,
                "dirbake: -v needs --check and -r\nTry 'dirbake --help' for more information.\n");
    }
  }
}

TEST(link_check_usage, a_root_that_cannot_be_opened_stops_the_check) {
  const scratch_directory scratch;
  const program_result result = run_program(scratch, {"-c", "-r", "--root", "nowhere", "."});
  EXPECT_EQ(result.standard_output, with_console_line_breaks("nowhere: Error opening folder.\n"));
  EXPECT_EQ(result.exit_status, 1);
}

// A one-folder site whose menu is `menu`, readable by others.
void lay_down_menu(const scratch_directory& scratch, const std::string& menu) {
  const std::string site = scratch.run_folder() + "/site";
  run_shell("mkdir '" + site + "' && chmod 0755 '" + site + "'");
  ASSERT_TRUE(dirbake::testing::write_file(site + "/menu", menu));
  run_shell("chmod 0644 '" + site + "/menu'");
}

// Given the site's public name, links to hosts that readers elsewhere
// cannot reach are warned of, wherever the host is read; without it, none.
TEST(local_hosts, are_warned_of_once_the_sites_name_is_given) {
  const scratch_directory scratch;
  lay_down_menu(scratch,
                "name=Loopback name\ntype=1\npath=/\nhost=localhost\n"
                "name=Loopback address\ntype=1\npath=/\nhost=127.0.0.1\n"
                "name=IPv6 loopback\ntype=1\npath=/\nhost=::1\n"
                "name=No dot\ntype=1\npath=/\nhost=intranet\n"
                "name=Telnet\ntype=8\npath=guest\nhost=LOCALHOST\n"
                "name=Public\ntype=1\npath=/\nhost=gopher.example.net\n"
                "name=Elsewhere\ntype=1\npath=/\nhost=gopher.floodgap.com\n"
                "name=Web\ntype=h\npath=URL:https://example.org/\nhost=localhost\n"
                "name=Text\ntype=i\npath=-\nhost=localhost\n");
  const std::string warning =
      "\", which readers elsewhere cannot reach; write \"gopher.example.net\", the name given "
      "with --host\n";
  const program_result given =
      run_program(scratch, {"-c", "-r", "--host", "gopher.example.net", "--host", "other", "site"});
  EXPECT_EQ(given.standard_output,
            with_console_line_breaks(
                "site/menu:1: warning: the item \"Loopback name\" has host \"localhost" + warning +
                "site/menu:5: warning: the item \"Loopback address\" has host \"127.0.0.1" +
                warning + "site/menu:9: warning: the item \"IPv6 loopback\" has host \"::1" +
                warning + "site/menu:13: warning: the item \"No dot\" has host \"intranet" +
                warning + "site/menu:17: warning: the item \"Telnet\" has host \"LOCALHOST" +
                warning + "site: 5 warnings\n4 links followed, 5 not followed\n"));
  EXPECT_EQ(given.exit_status, 0);
  const program_result not_given = run_program(scratch, {"-c", "-r", "site"});
  EXPECT_EQ(not_given.standard_output,
            with_console_line_breaks("site: no problems\n"
                                     "3 links followed, 6 not followed\n"));
  EXPECT_EQ(not_given.exit_status, 0);
}

// Past a few of each reason, the notes of a menu are counted, not kept.
TEST(verbose_check, keeps_a_few_notes_of_each_reason_and_counts_the_rest) {
  const scratch_directory scratch;
  std::string menu = "host gopher.floodgap.com\n";
  for (int item = 1; item <= 23; ++item) {
    menu += "name=Away " + std::to_string(item) + "\ntype=1\npath=/\n";
  }
  menu += "name=Web\ntype=h\npath=URL:https://example.org/\n";
  lay_down_menu(scratch, menu);
  const program_result result = run_program(scratch, {"-c", "-r", "--verbose", "site"});
  std::string expected;
  for (int item = 1; item <= 20; ++item) {
    expected += "site/menu:" + std::to_string(3 * item - 1) + ": note: the item \"Away " +
                std::to_string(item) +
                "\" is not followed: its host \"gopher.floodgap.com\" is not one of this site's "
                "names (--host adds one)\n";
  }
  expected +=
      "site/menu:71: note: the item \"Web\" is not followed: its selector is a URL\n"
      "site/menu: note: 3 more links not followed like the one on line 59 are not shown\n"
      "site: no problems\n0 links followed, 24 not followed\n";
  EXPECT_EQ(result.standard_output, with_console_line_breaks(expected));
  EXPECT_EQ(result.exit_status, 0);
}

// Every link of the bundled example leads where it should, so a copy of it
// checks clean, by its own menus' selectors.
TEST(example_site, has_no_broken_link) {
  const scratch_directory scratch;
  run_shell("cp -R '" + std::string(DIRBAKE_EXAMPLE_SITE) + "' '" + scratch.run_folder() +
            "/site' && chmod -R a+rX '" + scratch.run_folder() + "/site'");

  const program_result result = run_program(scratch, {"--check", "-r", "site"});

  EXPECT_EQ(result.standard_output,
            with_console_line_breaks("site: no problems\nsite/software: no problems\n"
                                     "6 links followed, 2 not followed\n"));
  EXPECT_EQ(result.exit_status, 0);
}

}  // namespace
