// End-to-end cases as trees of files: a tree laid down fresh in a scratch
// folder, the program run there with arguments, and its console output,
// exit status and the whole tree it leaves compared byte for byte (every
// file, folder and link, so that a temporary file left behind shows too).
#ifndef DIRBAKE_TREE_CASES_H
#define DIRBAKE_TREE_CASES_H

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "end_to_end_support.h"
#include "program_runner.h"

namespace dirbake::testing {

using tree = std::vector<std::pair<std::string, file_state>>;

// What a case needs of the system it runs on.
enum class needs { nothing, posix, root };

struct tree_case {
  const char* name;
  // Laid down in this order, folders before what they hold. A path named
  // a second time sets that folder's mode, once what it holds is in place.
  tree before;
  std::vector<std::string> arguments;
  // Standard output after the banner, or all of it where there is none.
  std::string console;
  int exit_status;
  // Everything below the run folder after the run.
  tree after;
  std::string error_output = "";
  bool banner = true;
  needs system = needs::nothing;
  run_settings settings = {};
};

inline std::ostream& operator<<(std::ostream& out, const tree_case& c) {
  return out << c.name;
}

constexpr int nobody = 65534;
// Marks a link in a tree laid down as a hard one.
constexpr int hard_link = -2;

inline file_state file(const std::string& bytes) {
  return file_state::file(bytes);
}
inline file_state folder() {
  return file_state::folder();
}
// A further hard link to a file laid down before.
inline file_state second_name_of(const std::string& path) {
  file_state link = file_state::link_to(path);
  link.owner = hard_link;
  return link;
}

// Runs the program with no arguments in `folder` below the run folder, as
// a user who changed to that folder does.
std::vector<std::string> run_in(const std::string& folder);

void lay_down_tree(const std::string& top, const tree& entries);
// Every entry below `top`, by path, links not followed; mode and owner are
// taken where `expected` asks for them.
std::map<std::string, file_state> tree_found(const std::string& top,
                                             const std::map<std::string, file_state>& expected);
std::string describe_tree(const std::map<std::string, file_state>& entries);

// Runs one case and judges it with GoogleTest's assertions.
void run_tree_case(const tree_case& c);

std::string tree_case_name(const ::testing::TestParamInfo<tree_case>& info);

// A table of tree cases, each a test of its own named after it.
#define DIRBAKE_TREE_CASE_TABLE(suite, cases)                                      \
  class suite : public ::testing::TestWithParam<::dirbake::testing::tree_case> {}; \
  TEST_P(suite, console_exit_status_and_the_tree_left) {                           \
    ::dirbake::testing::run_tree_case(GetParam());                                 \
  }                                                                                \
  INSTANTIATE_TEST_SUITE_P(table, suite, ::testing::ValuesIn(cases),               \
                           ::dirbake::testing::tree_case_name)

}  // namespace dirbake::testing

#endif  // DIRBAKE_TREE_CASES_H
