// A check's memory stays the same whatever the menu: a menu of nothing but
// NUL bytes makes a finding every 511 bytes, which the report counts
// without keeping them.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "end_to_end_support.h"
#include "program_runner.h"

namespace {

using dirbake::testing::judge_stderr;
using dirbake::testing::program_result;
using dirbake::testing::run_program;
using dirbake::testing::scratch_directory;
using dirbake::testing::with_console_line_breaks;

// Large enough that keeping every finding took tens of megabytes, and made
// quickly as a sparse file.
constexpr long long menu_size = 64LL * 1024 * 1024;
constexpr long long piece_capacity = 511;

bool make_sparse_menu(const std::string& folder, long long size) {
  const int file = open((folder + "/menu").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0) {
    return false;
  }
  const bool sized = ftruncate(file, static_cast<off_t>(size)) == 0;
  return close(file) == 0 && sized;
}

// One line with no line feed: the text layer cuts it into pieces, each of
// which holds a NUL, and the first of which fills its capacity.
std::string sparse_menu_report() {
  const long long pieces = (menu_size + piece_capacity - 1) / piece_capacity;
  std::string report =
      "zeros/menu:1: warning: the line is longer than 510 characters; from character 512 on, it is "
      "read as a line of its own; break it into lines\n";
  for (int kept = 0; kept < 20; ++kept) {
    report +=
        "zeros/menu:1: warning: the line holds a NUL byte, and the rest of the line is ignored; "
        "remove it\n";
  }
  report += "zeros/menu: warning: " + std::to_string(pieces - 20) +
            " more findings like the one on line 1 are not shown\n";
  return report + "zeros: " + std::to_string(pieces + 1) + " warnings\n";
}

program_result check_folder(const scratch_directory& scratch, const std::string& folder) {
  const program_result result = run_program(scratch, {"--check", folder});
  if (judge_stderr) {
    EXPECT_EQ(result.standard_error, "");
  }
  return result;
}

TEST(check_memory, does_not_grow_with_the_findings) {
  const scratch_directory scratch;
  const std::string small = scratch.run_folder() + "/small";
  // Not "nul", which Windows takes for its null device.
  const std::string zeros = scratch.run_folder() + "/zeros";
  ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(zeros.c_str(), 0755), 0);
  ASSERT_TRUE(dirbake::testing::write_file(small + "/menu",
                                           "host localhost\nname=About\ntype=0\npath=/about\n"));
  ASSERT_TRUE(make_sparse_menu(zeros, menu_size));

  const program_result small_result = check_folder(scratch, "small");
  const program_result zeros_result = check_folder(scratch, "zeros");

  EXPECT_EQ(small_result.standard_output, with_console_line_breaks("small: no problems\n"));
  EXPECT_EQ(small_result.exit_status, 0);
  EXPECT_EQ(zeros_result.standard_output, with_console_line_breaks(sparse_menu_report()));
  EXPECT_EQ(zeros_result.exit_status, 0);
  if (!dirbake::testing::program_has_launcher()) {
    EXPECT_LT(zeros_result.peak_memory_kib, small_result.peak_memory_kib + 1024);
  }
}

}  // namespace
