// A check's memory stays the same whatever the menu: a menu of nothing but
// NUL bytes makes a finding every 511 bytes, and one of wide lines in
// Latin-1 one on every line, which the report counts without keeping them.
// Each is held against a menu of its kind a tenth of its size, which fills
// the program's buffers as well: a tiny menu leaves pages of them untouched.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <iterator>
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
constexpr long long zeros_size = 64LL * 1024 * 1024;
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
std::string sparse_menu_report(const std::string& folder, long long size) {
  const long long pieces = (size + piece_capacity - 1) / piece_capacity;
  std::string report = folder +
                       "/menu:1: warning: the line is longer than 510 characters; from character "
                       "512 on, it is read as a line of its own; break it into lines\n";
  for (int kept = 0; kept < 20; ++kept) {
    report += folder +
              "/menu:1: warning: the line holds a NUL byte, and the rest of the line is ignored; "
              "remove it\n";
  }
  report += folder + "/menu: warning: " + std::to_string(pieces - 20) +
            " more findings like the one on line 1 are not shown\n";
  return report + folder + ": " + std::to_string(pieces + 1) + " warnings\n";
}

// Every line wider than 70 columns, and not UTF-8 from the first on.
const std::string wide_line = ": " + std::string(79, 'w') + "\xe9\n";
constexpr long long wide_lines = 800000;

bool make_wide_menu(const std::string& folder, long long lines) {
  std::string block;
  for (int line = 0; line < 1000; ++line) {
    block += wide_line;
  }
  std::string menu;
  for (long long line = 0; line < lines; line += 1000) {
    menu += block;
  }
  return dirbake::testing::write_file(folder + "/menu", menu);
}

std::string wide_menu_report(const std::string& folder, long long lines) {
  std::string report = folder +
                       "/menu:1: warning: the line holds bytes that are not UTF-8, and the lines "
                       "after it are not checked for more; clients today read menus as UTF-8: "
                       "save the menu as UTF-8\n";
  for (int kept = 1; kept <= 20; ++kept) {
    report += folder + "/menu:" + std::to_string(kept) +
              ": warning: the info text is 80 columns wide, wider than 70: clients cut or wrap it "
              "from \"wwwwwwwww\\xe9\" on; shorten it, or break it into lines\n";
  }
  report += folder + "/menu: warning: " + std::to_string(lines - 20) +
            " more findings like the one on line 20 are not shown\n";
  return report + folder + ": " + std::to_string(lines + 1) + " warnings\n";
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
  // Not "nul", which Windows takes for its null device.
  const struct {
    const char* folder;
    bool zeros;
    long long size;
  } menus[] = {
      {"zeros_tenth", true, zeros_size / 10},
      {"zeros", true, zeros_size},
      {"wide_tenth", false, wide_lines / 10},
      {"wide", false, wide_lines},
  };
  long peaks[std::size(menus)] = {};
  for (std::size_t at = 0; at < std::size(menus); ++at) {
    const auto& menu = menus[at];
    SCOPED_TRACE(menu.folder);
    const std::string folder = scratch.run_folder() + "/" + menu.folder;
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(menu.zeros ? make_sparse_menu(folder, menu.size)
                           : make_wide_menu(folder, menu.size));
    const program_result result = check_folder(scratch, menu.folder);
    EXPECT_EQ(result.standard_output,
              with_console_line_breaks(menu.zeros ? sparse_menu_report(menu.folder, menu.size)
                                                  : wide_menu_report(menu.folder, menu.size)));
    EXPECT_EQ(result.exit_status, 0);
    peaks[at] = result.peak_memory_kib;
  }
  const std::string unmeasured = dirbake::testing::why_memory_is_not_measured();
  if (!unmeasured.empty()) {
    GTEST_SKIP() << "memory is not measured: " << unmeasured;
  }
  EXPECT_GT(peaks[0], 0);
  EXPECT_LT(peaks[1], peaks[0] + 1024) << "with ten times the NUL bytes, against a tenth";
  EXPECT_GT(peaks[2], 0);
  EXPECT_LT(peaks[3], peaks[2] + 1024) << "with ten times the wide lines, against a tenth";
}

}  // namespace
