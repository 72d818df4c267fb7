/*
 * Checks a folder's menu as a compile would read it, throws the resulting cache bytes away, and
 * words the findings as lines of text. check_folder_findings opens the menu, checks it or reports
 * why it did not open, and adds the findings the caller already has about files beside it.
 * checked_folder_lines turns that result into text, and check_folder does both in turn.
 */
#include "site/run/folder_check.h"

#include <cstring>

#include "check/menu_check.h"
#include "check/shown_text.h"
#include "io/background_source.h"
#include "io/file_streams.h"
#include "io/path_text.h"
#include "messages.h"
#include "site/trust/file_names.h"
#include "site/trust/menu_file.h"

namespace dirbake {

namespace {

// Takes all bytes and reports success, so no finding can come from a failed write.
class discarding_sink : public byte_sink {
 public:
  bool write_bytes(const char*, std::size_t) override { return true; }
};

// A menu that cannot be opened is one finding of the file as a whole.
check_report unopened(const opened_menu& menu) {
  check_report report;
  report.result = run_result::read_error;
  const std::string why = menu.refusal.empty() ? std::strerror(menu.error) : menu.refusal;
  report.findings.push_back({0, severity::error,
                             "the menu file cannot be opened (" + why + "); a compile says \"" +
                                 menu_not_opened_message + "\""});
  return report;
}

std::string counted(std::size_t count, const char* what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// A count of zero is left out: 1 and 2 give "1 error, 2 warnings", 0 and 2 give "2 warnings".
std::string summary(std::size_t errors, std::size_t warnings) {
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

// The descriptor stays the caller's and must be open. The background source is declared after the
// file source it reads from, so it is destroyed first.
check_report check_open_menu(const descriptor& menu, const check_settings& settings,
                             item_listener* listener) {
  file_source menu_file(menu.number());
  background_source menu_source(menu_file);
  discarding_sink cache;
  return check_menu(menu_source, cache, listener, settings);
}

std::string finding_line(const std::string& shown_menu_path, const finding& found) {
  std::string line = shown_menu_path;
  if (found.line > 0) {
    line += ":" + std::to_string(found.line);
  }
  const char* level = found.level == severity::error ? "error" : "warning";
  return line + ": " + level + ": " + found.text + "\n";
}

// Findings beside the menu count towards the totals, so an error there fails the folder even when
// the menu has none. Warnings alone still pass.
checked_folder check_folder_findings(const folder_handle& folder, const folder_trust& trust,
                                     const check_settings& settings,
                                     std::vector<file_finding> beside, item_listener* listener) {
  const opened_menu menu = open_menu(folder, trust);
  const check_report report =
      menu.file.is_open() ? check_open_menu(menu.file, settings, listener) : unopened(menu);
  std::size_t errors = report.count(severity::error);
  std::size_t warnings = report.count(severity::warning);
  for (const file_finding& found : beside) {
    ++(found.found.level == severity::error ? errors : warnings);
  }
  checked_folder checked;
  checked.passed = errors == 0;
  checked.menu_read = menu.file.is_open();
  checked.beside = std::move(beside);
  checked.findings.assign(report.findings.begin(), report.findings.end());
  checked.summary = summary(errors, warnings);
  return checked;
}

// Findings beside the menu come first, then the menu's own, and the summary closes under the
// folder's path.
std::string checked_folder_lines(const std::string& path, const checked_folder& checked) {
  std::string lines;
  for (const file_finding& found : checked.beside) {
    lines += finding_line(shown(joined_path(path, found.file_name)), found.found);
  }
  const std::string shown_menu_path = shown(joined_path(path, menu_file_name));
  for (const finding& found : checked.findings) {
    lines += finding_line(shown_menu_path, found);
  }
  return lines + shown(path) + ": " + checked.summary + "\n";
}

check_outcome check_folder(const folder_handle& folder, const std::string& path,
                           const folder_trust& trust, const check_settings& settings,
                           const std::vector<file_finding>& beside, item_listener* listener) {
  const checked_folder checked = check_folder_findings(folder, trust, settings, beside, listener);
  check_outcome outcome;
  outcome.passed = checked.passed;
  outcome.menu_read = checked.menu_read;
  outcome.lines = checked_folder_lines(path, checked);
  return outcome;
}

}  // namespace dirbake
