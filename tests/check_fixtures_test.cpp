// Runs dirbake --check on each fixture folder under fixtures/check, one kind
// of finding each: the folder's "menu" goes in, its "report" (the exact
// standard output) and "status" (the exit status) are what must come out,
// and no file may be written. Then the whole set is checked at once with
// -r, as one site, which must report the folders in order of their names.

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "end_to_end_support.h"
#include "program_runner.h"

namespace {

using dirbake::testing::judge_stderr;
using dirbake::testing::program_result;
using dirbake::testing::read_file;
using dirbake::testing::run_program;
using dirbake::testing::scratch_directory;
using dirbake::testing::with_console_line_breaks;

const std::string fixtures = std::string(DIRBAKE_FIXTURES_DIR) + "/check";

std::vector<std::string> fixture_names() {
  std::vector<std::string> names;
  if (DIR* listing = opendir(fixtures.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      if (entry->d_name[0] != '.') {
        names.push_back(entry->d_name);
      }
    }
    closedir(listing);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The fixtures in the scratch folder, as check/NAME, with their menus only.
void lay_down_fixtures(const scratch_directory& scratch) {
  const std::string check = scratch.run_folder() + "/check";
  const std::string command =
      "mkdir -p '" + check + "' && cd '" + fixtures + "' && for folder in *; do mkdir \"" + check +
      "/$folder\" && { [ ! -e \"$folder/menu\" ] || cp \"$folder/menu\" \"" + check +
      "/$folder/\"; }; done";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string menu_of(const std::string& name) {
  return read_file(fixtures + "/" + name + "/menu");
}

bool has_menu(const std::string& name) {
  struct stat status;
  return stat((fixtures + "/" + name + "/menu").c_str(), &status) == 0;
}

// A check writes nothing: each folder holds its menu alone afterwards.
void expect_nothing_written(const scratch_directory& scratch) {
  for (const std::string& name : fixture_names()) {
    const std::string folder = scratch.run_folder() + "/check/" + name;
    std::vector<std::string> entries;
    if (DIR* listing = opendir(folder.c_str())) {
      while (const dirent* entry = readdir(listing)) {
        if (entry->d_name != std::string(".") && entry->d_name != std::string("..")) {
          entries.push_back(entry->d_name);
        }
      }
      closedir(listing);
    }
    EXPECT_EQ(entries,
              has_menu(name) ? std::vector<std::string>{"menu"} : std::vector<std::string>{})
        << name;
  }
}

class check_fixture : public ::testing::TestWithParam<std::string> {};

TEST_P(check_fixture, reports_what_it_should) {
  const std::string& name = GetParam();
  const scratch_directory scratch;
  lay_down_fixtures(scratch);
  SCOPED_TRACE("menu: \"" + menu_of(name) + "\"");

  const program_result result = run_program(scratch, {"--check", "check/" + name});

  EXPECT_EQ(result.standard_output,
            with_console_line_breaks(read_file(fixtures + "/" + name + "/report")));
  EXPECT_EQ(result.exit_status, std::atoi(read_file(fixtures + "/" + name + "/status").c_str()));
  if (judge_stderr) {
    EXPECT_EQ(result.standard_error, "");
  }
  expect_nothing_written(scratch);
}

INSTANTIATE_TEST_SUITE_P(fixtures, check_fixture, ::testing::ValuesIn(fixture_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

// What the fixtures' menus link to, taken as one site whose top is the
// folder "check": laid down there, so that their links lead somewhere and
// each folder's report is the one it makes alone.
const char* const linked_files[] = {"a", "b", "c", "d", "about", "about.txt", "welcome.txt", "x"};
const char* const linked_folders[] = {"soft", "up"};
// The items of the fixtures' menus whose links are followed, and the rest.
const char* const links_counted = "26 links followed, 13 not followed\n";

void lay_down_linked_entries(const scratch_directory& scratch) {
  const std::string check = scratch.run_folder() + "/check/";
  for (const char* name : linked_files) {
    ASSERT_TRUE(dirbake::testing::write_file(check + name, "linked\n")) << name;
    ASSERT_EQ(chmod((check + name).c_str(), 0644), 0) << name;
  }
  for (const char* name : linked_folders) {
    ASSERT_EQ(mkdir((check + name).c_str(), 0755), 0) << name;
    ASSERT_EQ(chmod((check + name).c_str(), 0755), 0) << name;
  }
  ASSERT_EQ(chmod(check.c_str(), 0755), 0);
}

// Folders without a menu are passed over; the rest come in order of their
// names, then, as no menu links to them, each of them again, and one error
// makes the status 1.
TEST(check_tree, reports_every_folder_of_a_tree_in_order) {
  const scratch_directory scratch;
  lay_down_fixtures(scratch);
  lay_down_linked_entries(scratch);
  std::string expected;
  std::string unlinked;
  for (const std::string& name : fixture_names()) {
    if (has_menu(name)) {
      expected += read_file(fixtures + "/" + name + "/report");
      unlinked += "check/" + name + ": warning: no menu links to this folder\n";
    }
  }
  expected += unlinked + links_counted;

  const program_result result = run_program(scratch, {"-c", "-r", "check"});

  EXPECT_EQ(result.standard_output, with_console_line_breaks(expected));
  EXPECT_EQ(result.exit_status, 1);
  expect_nothing_written(scratch);
}

}  // namespace
