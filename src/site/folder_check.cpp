/*
 * Checks the menu of one folder and prints what it finds without keeping any compiled output. The
 * path goes from the folder to its menu file, through `check_menu`, and comes back as a report. A
 * file that fails to open yields a report of the same kind, so printing and the verdict need no
 * separate path for it.
 */
#include "site/folder_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "check/menu_check.h"
#include "check/shown_text.h"
#include "io/background_source.h"
#include "io/file_streams.h"
#include "site/folder_run.h"

namespace dirbake {

namespace {

// Claims success for each write, so the check never stops on account of its output.
class discarding_sink : public byte_sink {
 public:
  bool write_bytes(const char*, std::size_t) override { return true; }
};

check_report check_file(std::FILE* menu) {
  unbuffer(menu);
  file_source menu_file(menu);
  // Declared after `menu_file`, which it reads from, so it is destroyed first; both are gone
  // before `check_path` closes the stream.
  background_source menu_source(menu_file);
  discarding_sink cache;
  return check_menu(menu_source, cache);
}

// A menu that cannot be opened is one finding of the file as a whole.
check_report check_path(const std::string& path) {
  std::FILE* menu = open_menu_file(path);
  if (menu == nullptr) {
    check_report report;
    report.result = run_result::read_error;
    report.findings.push_back({0, severity::error,
                               std::string("the menu file cannot be opened (") +
                                   std::strerror(errno) +
                                   "); a compile says \"Error opening menu file.\""});
    return report;
  }
  check_report report = check_file(menu);
  std::fclose(menu);
  return report;
}

std::string counted(std::size_t count, const char* what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// Two errors and one warning give "2 errors, 1 warning"; a count of zero is left out.
std::string summary(const check_report& report) {
  const std::size_t errors = report.count(severity::error);
  const std::size_t warnings = report.count(severity::warning);
  if (errors == 0 && warnings == 0) {
    return "no problems";
  }
  if (errors == 0) {
    return counted(warnings, "warning");
  }
  return warnings == 0 ? counted(errors, "error")
                       : counted(errors, "error") + ", " + counted(warnings, "warning");
}

}  // namespace

bool check_folder(const std::string& folder) {
  const std::string menu_path = with_separator(folder) + "menu";
  const check_report report = check_path(menu_path);
  const std::string shown_path = shown(menu_path);
  for (const finding& found : report.findings) {
    const char* level = found.level == severity::error ? "error" : "warning";
    if (found.line > 0) {
      std::printf("%s:%lld: %s: %s\n", shown_path.c_str(), found.line, level, found.text.c_str());
    } else {
      std::printf("%s: %s: %s\n", shown_path.c_str(), level, found.text.c_str());
    }
  }
  std::printf("%s: %s\n", shown(folder).c_str(), summary(report).c_str());
  // Warnings alone still return true.
  return report.count(severity::error) == 0;
}

}  // namespace dirbake
