// A shared host made for a test: accounts that nss_wrapper stands in for
// the system's, with their homes below the run folder, so that no account
// is made on the machine and none is left behind if a test dies.
//
// Without nss_wrapper the tests that need it are skipped, unless
// DIRBAKE_REQUIRE_TOOLS=1 (as in CI), which makes that a failure.
#ifndef DIRBAKE_TEST_HOST_H
#define DIRBAKE_TEST_HOST_H

#include <string>
#include <vector>

#include "program_runner.h"

namespace dirbake::testing {

struct host_account {
  std::string name;
  int user;
};

// The library that stands in for the system's accounts, or "" where it is
// not installed.

class test_host {
 public:
  // Writes the accounts' list beside the run folder; each home is
  // RUN/home/NAME, which the test lays down itself.
  test_host(const scratch_directory& scratch, const std::vector<host_account>& accounts);

  // Runs the program with these accounts, as `user` where that is given.
  run_settings settings(int user = -1) const;
  // The command line that runs any program with these accounts.
  std::vector<std::string> wrapper() const;
  // Replaces the list of accounts, as an admin's adduser and deluser do.
  void set_accounts(const std::vector<host_account>& accounts) const;
  // Text with HOST standing for the run folder's whole path.
  std::string with_host(const std::string& text) const;
  const std::string& run_folder() const { return run_folder_; }

 private:
  std::string run_folder_;
  std::string passwd_;
  std::string group_;
};

}  // namespace dirbake::testing

// Skips the test where nss_wrapper is not installed, or fails it where
// every tool is required.
#define DIRBAKE_NEEDS_NSS_WRAPPER()                                               \
  do {                                                                            \
    if (::dirbake::testing::nss_wrapper_library().empty()) {                      \
      if (::dirbake::testing::environment("DIRBAKE_REQUIRE_TOOLS", "0") == "1") { \
        FAIL() << "nss_wrapper (libnss-wrapper) is not installed";                \
      }                                                                           \
      GTEST_SKIP() << "nss_wrapper (libnss-wrapper) is not installed";            \
    }                                                                             \
  } while (false)

#endif  // DIRBAKE_TEST_HOST_H
