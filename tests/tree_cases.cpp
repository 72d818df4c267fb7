/*
 * Builds a tree of files, runs the program on it and compares what is left with what the case
 * expects. Laying down follows the order of the entries, while reading back gathers a map by path,
 * so the order in which a folder lists its names has no effect. The same expected map guides the
 * reading before and after the run, and a mismatch prints the trees.
 */
#include "tree_cases.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace dirbake::testing {

std::vector<std::string> run_in(const std::string& folder) {
  // Words placed after the script become $0 and then $@, so the shell runs them as a command; exec
  // makes its exit status the one seen. The folder must hold no single quote, which would end the
  // quoting.
  return {"/bin/sh", "-c", "cd '" + folder + "' && exec \"$0\" \"$@\""};
}

void lay_down_tree(const std::string& top, const tree& entries) {
  for (const auto& [path, state] : entries) {
    const std::string where = top + "/" + path;
    struct stat status;
    if (state.owner == hard_link) {
      ASSERT_EQ(link((top + "/" + state.bytes).c_str(), where.c_str()), 0) << path;
    } else if (lstat(where.c_str(), &status) == 0) {
      // The path is already there, so only its mode changes. Coming after its contents, a mode
      // such as 0555 cannot keep an ordinary user from filling the folder.
      ASSERT_GE(state.mode, 0) << path;
      ASSERT_EQ(chmod(where.c_str(), static_cast<mode_t>(state.mode)), 0) << path;
    } else {
      lay_down(where, state);
    }
  }
}

namespace {

void find_below(const std::string& top, const std::string& below,
                const std::map<std::string, file_state>& expected,
                std::map<std::string, file_state>& found) {
  DIR* listing = opendir((top + "/" + below).c_str());
  if (listing == nullptr) {
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(below.empty() ? name : below + "/" + name);
    }
  }
  // Closed before going deeper, so that one listing at most is open however deep the tree is.
  closedir(listing);
  for (const std::string& path : names) {
    const auto wanted = expected.find(path);
    const file_state state =
        look_at(top + "/" + path, wanted == expected.end() ? file_state{} : wanted->second);
    found[path] = state;
    if (state.kind == file_kind::directory) {
      find_below(top, path, expected, found);
    }
  }
}

}  // namespace

std::map<std::string, file_state> tree_found(const std::string& top,
                                             const std::map<std::string, file_state>& expected) {
  std::map<std::string, file_state> found;
  find_below(top, "", expected, found);
  return found;
}

std::string describe_tree(const std::map<std::string, file_state>& entries) {
  std::string shown;
  for (const auto& [path, state] : entries) {
    shown += "  " + path + ": " + describe(state) + "\n";
  }
  return shown;
}

void run_tree_case(const tree_case& c) {
  if (c.system != needs::nothing && windows_program) {
    GTEST_SKIP() << "needs a program that sees this system as POSIX does";
  }
  if (c.system == needs::root && geteuid() != 0) {
    GTEST_SKIP() << "needs root, to lay down files of another owner and run as that user";
  }
  const scratch_directory scratch;
  const std::string top = scratch.run_folder();
  lay_down_tree(top, c.before);
  // A path named twice in `after` keeps its first state.
  const std::map<std::string, file_state> expected(c.after.begin(), c.after.end());
  SCOPED_TRACE("tree before:\n" + describe_tree(tree_found(top, expected)));

  const program_result result = run_program(scratch, c.arguments, c.settings);

  EXPECT_EQ(result.exit_status, c.exit_status);
  if (judge_stderr) {
    EXPECT_EQ(result.standard_error, c.error_output);
  }
  const std::string console =
      c.banner ? after_banner(result.standard_output) : result.standard_output;
  EXPECT_EQ(console, with_console_line_breaks(c.console));
  const std::map<std::string, file_state> found = tree_found(top, expected);
  // Equal sizes plus each expected path found rule out extras: with a and b expected, a, b and tmp
  // found give 3 against 2.
  bool alike = found.size() == expected.size();
  for (const auto& [path, state] : expected) {
    const auto there = found.find(path);
    alike = alike && there != found.end() && same(there->second, state);
  }
  EXPECT_TRUE(alike) << "tree after:\n"
                     << describe_tree(found) << "expected:\n"
                     << describe_tree(expected);
}

std::string tree_case_name(const ::testing::TestParamInfo<tree_case>& info) {
  return info.param.name;
}

}  // namespace dirbake::testing
