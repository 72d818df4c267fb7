// A check's memory stays the same whatever the menu: a menu of nothing but
// NUL bytes makes a finding every 511 bytes, and one of wide lines in
// Latin-1 one on every line, which the report counts without keeping them.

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

// Every line wider than 70 columns, and not UTF-8 from the first on.
const std::string wide_line = ": " + std::string(79, 'w') + "\xe9\n";
constexpr long long wide_lines = 800000;

bool make_wide_menu(const std::string& folder) {
  std::string block;
  for (int line = 0; line < 1000; ++line) {
    block += wide_line;
  }
  std::string menu;
  for (long long line = 0; line < wide_lines; line += 1000) {
    menu += block;
  }
  return dirbake::testing::write_file(folder + "/menu", menu);
}

std::string wide_menu_report() {
  std::string report =
      "wide/menu:1: warning: the line holds bytes that are not UTF-8, and the lines after it are "
      "not checked for more; clients today read menus as UTF-8: save the menu as UTF-8\n";
  for (int kept = 1; kept <= 20; ++kept) {
    report += "wide/menu:" + std::to_string(kept) +
              ": warning: the info text is 80 columns wide, wider than 70: clients cut or wrap it "
              "from \"wwwwwwwww\\xe9\" on; shorten it, or break it into lines\n";
  }
  report += "wide/menu: warning: " + std::to_string(wide_lines - 20) +
            " more findings like the one on line 20 are not shown\n";
  return report + "wide: " + std::to_string(wide_lines + 1) + " warnings\n";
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
  const std::string wide = scratch.run_folder() + "/wide";
  ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(zeros.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(wide.c_str(), 0755), 0);
  ASSERT_TRUE(dirbake::testing::write_file(small + "/menu",
                                           "host localhost\nname=About\ntype=0\npath=/about\n"));
  ASSERT_TRUE(make_sparse_menu(zeros, menu_size));
  ASSERT_TRUE(make_wide_menu(wide));

  const program_result small_result = check_folder(scratch, "small");
  const program_result zeros_result = check_folder(scratch, "zeros");
  const program_result wide_result = check_folder(scratch, "wide");

  EXPECT_EQ(small_result.standard_output, with_console_line_breaks("small: no problems\n"));
  EXPECT_EQ(small_result.exit_status, 0);
  EXPECT_EQ(zeros_result.standard_output, with_console_line_breaks(sparse_menu_report()));
  EXPECT_EQ(zeros_result.exit_status, 0);
  EXPECT_EQ(wide_result.standard_output, with_console_line_breaks(wide_menu_report()));
  EXPECT_EQ(wide_result.exit_status, 0);
  if (!dirbake::testing::program_has_launcher()) {
    EXPECT_LT(zeros_result.peak_memory_kib, small_result.peak_memory_kib + 1024);
    EXPECT_LT(wide_result.peak_memory_kib, small_result.peak_memory_kib + 1024);
  }
}

}  // namespace
