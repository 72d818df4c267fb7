/*
 * Keeps a passwd and a group file at the scratch folder's top and builds the environment that
 * points a program at them. Both paths are fixed at construction, so a later rewrite of the files
 * reaches a program already started with them.
 */
#include "test_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace dirbake::testing {

test_host::test_host(const scratch_directory& scratch, const std::vector<host_account>& accounts)
    : run_folder_(scratch.run_folder()),
      passwd_(scratch.top() + "/passwd"),
      group_(scratch.top() + "/group") {
  // Every account's program, and a server run as another user, passes
  // through to the homes.
  chmod(scratch.top().c_str(), 0711);
  set_accounts(accounts);
}

void test_host::set_accounts(const std::vector<host_account>& accounts) const {
  std::string passwd = "root:x:0:0:root:/root:/bin/sh\n";
  std::string group = "root:x:0:\n";
  for (const host_account& account : accounts) {
    const std::string number = std::to_string(account.user);
    // The user number doubles as the group number: alice with 2001 gives alice:x:2001:2001::, then
    // her home and shell.
    passwd += account.name + ":x:" + number + ":" + number + "::" + run_folder_ + "/home/" +
              account.name + ":/bin/sh\n";
    group += account.name + ":x:" + number + ":\n";
  }
  // Put in place whole, as adduser does, so that a program reading the
  // list meanwhile never sees part of it.
  EXPECT_TRUE(write_file(passwd_ + ".new", passwd));
  EXPECT_TRUE(write_file(group_ + ".new", group));
  // The .new file lies beside its target because rename replaces a file in one step only within a
  // filesystem.
  EXPECT_EQ(rename((passwd_ + ".new").c_str(), passwd_.c_str()), 0);
  EXPECT_EQ(rename((group_ + ".new").c_str(), group_.c_str()), 0);
  chmod(passwd_.c_str(), 0644);
  chmod(group_.c_str(), 0644);
}

std::vector<std::string> test_host::wrapper() const {
  std::vector<std::string> words = {"env"};
  for (std::string& variable : test_accounts_environment(passwd_, group_)) {
    words.push_back(std::move(variable));
  }
  // The list ends in assignments for env, so a caller may append another variable.
  return words;
}

run_settings test_host::settings(int user) const {
  run_settings settings;
  settings.wrapper = wrapper();
  settings.user = user;
  return settings;
}

std::string test_host::with_host(const std::string& text) const {
  const std::string mark = "HOST";
  std::string replaced = text;
  for (std::size_t at = replaced.find(mark); at != std::string::npos;
       at = replaced.find(mark, at)) {
    replaced.replace(at, mark.size(), run_folder_);
    // Stepping past the inserted path keeps a run folder whose own path contains HOST from being
    // expanded without end.
    at += run_folder_.size();
  }
  return replaced;
}

}  // namespace dirbake::testing
