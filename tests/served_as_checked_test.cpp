// The link check's reader against a real one: gophernicus, run as nobody
// as a server is, serves each link of a small site exactly where a check
// run as root finds nothing wrong with it. The site holds a folder others
// may only search, one they may not enter, and files they may or may not
// read.
//
// Needs root, to run gophernicus as nobody, and gophernicus itself; without
// them the test is skipped, unless DIRBAKE_REQUIRE_TOOLS=1 (as in CI) and
// gophernicus is missing, which is then a failure.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "interop_support.h"
#include "program_runner.h"

namespace {

using dirbake::testing::environment;
using dirbake::testing::read_file;
using dirbake::testing::run_program;
using dirbake::testing::scratch_directory;
using dirbake::testing::write_file;

struct laid_entry {
  const char* path;
  // Empty for a folder.
  const char* text;
  mode_t mode;
};

struct link {
  const char* type;
  const char* selector;
};

// What gophernicus, run as nobody for one connection, sends for `selector`.
std::string served_as_nobody(const std::string& program, const std::string& root,
                             const std::string& selector, const std::string& scratch) {
  const std::string reply = scratch + "/reply";
  const std::string command = "printf '%s\\r\\n' '" + selector +
                              "' | timeout 10 setpriv --reuid=nobody --regid=nogroup "
                              "--clear-groups '" +
                              program + "' -r '" + root +
                              "' -nm -ns -nh -nf -h localhost -p 70 > '" + reply + "' 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()) == -1, false) << command;
  return read_file(reply);
}

bool is_an_error(const std::string& reply) {
  return reply.empty() || reply.rfind("Error:", 0) == 0 || reply.rfind("3", 0) == 0;
}

TEST(served_as_checked, gophernicus_serves_a_link_exactly_where_the_check_finds_it_served) {
  const std::string program = dirbake::testing::installed_program("gophernicus");
  REQUIRE_TOOL(!program.empty(), "gophernicus");
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to run gophernicus as nobody, as a server runs";
  }
  const scratch_directory scratch;
  // Every user must reach the site, as a server's user does.
  ASSERT_EQ(chmod(scratch.top().c_str(), 0755), 0);
  ASSERT_EQ(chmod(scratch.run_folder().c_str(), 0755), 0);
  const std::string site = scratch.run_folder() + "/site";
  const laid_entry entries[] = {
      {"", "", 0755},
      {"/open", "", 0755},
      {"/open/note.txt", "a note\n", 0644},
      {"/open/secret.txt", "a secret\n", 0600},
      {"/drop", "", 0755},
      {"/drop/file.txt", "a file\n", 0644},
      {"/closed", "", 0755},
      {"/closed/diary.txt", "a diary\n", 0664},
      {"/public.txt", "public\n", 0644},
      {"/private.txt", "private\n", 0600},
  };
  for (const laid_entry& entry : entries) {
    const std::string path = site + entry.path;
    if (std::string(entry.text).empty()) {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
    } else {
      ASSERT_TRUE(write_file(path, entry.text)) << path;
    }
  }
  // Folders closed once what they hold is in place.
  for (const laid_entry& entry : entries) {
    ASSERT_EQ(chmod((site + entry.path).c_str(), entry.mode), 0) << entry.path;
  }
  ASSERT_EQ(chmod((site + "/drop").c_str(), 0711), 0);
  ASSERT_EQ(chmod((site + "/closed").c_str(), 0700), 0);
  const std::vector<link> links = {
      {"0", "/open/note.txt"}, {"0", "/open/secret.txt"},  {"0", "/drop/file.txt"},
      {"1", "/drop"},          {"0", "/closed/diary.txt"}, {"1", "/closed"},
      {"0", "/public.txt"},    {"0", "/private.txt"},      {"1", "/open"},
      {"0", "/missing.txt"},
  };
  std::string menu = "host localhost\n";
  for (std::size_t index = 0; index < links.size(); ++index) {
    menu += "name=Link " + std::to_string(index) + "\ntype=" + links[index].type +
            "\npath=" + links[index].selector + "\n";
  }
  ASSERT_TRUE(write_file(site + "/menu", menu));
  ASSERT_EQ(chmod((site + "/menu").c_str(), 0644), 0);

  const std::string report = run_program(scratch, {"--check", "-r", "site"}).standard_output;

  std::set<std::size_t> refused_by_the_check;
  for (std::size_t index = 0; index < links.size(); ++index) {
    // Each item's name line: the host line, then three lines an item.
    const std::string line = "site/menu:" + std::to_string(2 + 3 * index) + ": error:";
    if (report.find(line) != std::string::npos) {
      refused_by_the_check.insert(index);
    }
  }
  for (std::size_t index = 0; index < links.size(); ++index) {
    const std::string reply = served_as_nobody(program, site, links[index].selector, scratch.top());
    EXPECT_EQ(refused_by_the_check.count(index) == 1, is_an_error(reply))
        << links[index].selector << ": gophernicus sent " << reply.substr(0, 80) << "\n"
        << report;
  }
  // The check refuses what is refused for lack of permission just as what
  // is not there, with nothing that tells them apart.
  EXPECT_EQ(refused_by_the_check, (std::set<std::size_t>{1, 3, 4, 5, 7, 9}));
  EXPECT_EQ(report.find("mode"), std::string::npos);
}

}  // namespace
