// What the tests that run real servers and clients share: finding the
// programs, skipping where one is missing (or failing, as CI asks), and
// reading a reply's CR LF lines.
#ifndef DIRBAKE_INTEROP_SUPPORT_H
#define DIRBAKE_INTEROP_SUPPORT_H

#include <string>
#include <vector>

#include "program_runner.h"

namespace dirbake::testing {

// The program on PATH, or in /usr/sbin, where Debian installs the servers
// and which is not on every user's PATH; "" where there is none.
std::string installed_program(const std::string& name);

// The lines of a text whose lines end in CR LF, without their ends; a last
// piece without one is a line too.
std::vector<std::string> crlf_lines(const std::string& text);

}  // namespace dirbake::testing

// Skips the test where a tool it needs is missing, unless
// DIRBAKE_REQUIRE_TOOLS=1 (as in CI), which makes that a failure.
#define REQUIRE_TOOL(found, name)                                               \
  do {                                                                          \
    if (!(found)) {                                                             \
      if (dirbake::testing::environment("DIRBAKE_REQUIRE_TOOLS", "0") == "1") { \
        FAIL() << name << " is not installed";                                  \
      }                                                                         \
      GTEST_SKIP() << name << " is not installed";                              \
    }                                                                           \
  } while (false)

#endif  // DIRBAKE_INTEROP_SUPPORT_H
