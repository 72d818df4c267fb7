#include "site/run/menu_compile.h"

#include "io/background_sink.h"
#include "io/background_source.h"
#include "io/file_streams.h"
#include "site/run/folder_check.h"

namespace dirbake {

namespace {

// The line a compile stops at: the first of its kind, as a compile stops
// at the first. A line that sums up others names none of its own.
const finding* finding_for_failure(const check_report& report) {
  finding_kind kind = finding_kind::other;
  if (report.result == run_result::unrecognised_key) {
    kind = finding_kind::unrecognised_key;
  } else if (report.result == run_result::read_error) {
    kind = finding_kind::menu_unreadable;
  } else {
    return nullptr;
  }
  for (const finding& found : report.findings) {
    if (found.kind == kind && found.line > 0) {
      return &found;
    }
  }
  return nullptr;
}

void keep_findings(const check_report& report, const findings_wanted& wanted,
                   std::vector<finding>& kept) {
  const finding* failure = wanted.failure ? finding_for_failure(report) : nullptr;
  for (const finding& found : report.findings) {
    if ((wanted.warnings && found.level == severity::warning) || &found == failure) {
      kept.push_back(found);
    }
  }
}

bool same_outcome(const run_outcome& one, const run_outcome& other) {
  return one.result == other.result && one.line_number == other.line_number &&
         one.unrecognised_key.view() == other.unrecognised_key.view();
}

// A menu that changed meanwhile, or that cannot be read again from its
// start, such as a FIFO, fails elsewhere or not at all: its finding would
// not be the failure's, and none is kept.
void explain_unwatched_failure(const descriptor& menu, const run_outcome& outcome,
                               const findings_wanted& wanted, std::vector<finding>& findings) {
  const bool on_a_line =
      outcome.result == run_result::unrecognised_key || outcome.result == run_result::read_error;
  if (!on_a_line || !move_to(menu.number(), 0)) {
    return;
  }
  const check_report report = check_open_menu(menu, wanted.check);
  if (same_outcome(report.compile_outcome(), outcome)) {
    keep_findings(report, wanted, findings);
  }
}

}  // namespace

run_outcome compile_open_menu(const descriptor& menu, long long size, byte_sink& cache,
                              const findings_wanted& wanted, std::vector<finding>& findings) {
  run_outcome outcome;
  {
    file_source menu_file(menu.number(), size);
    background_source menu_source(menu_file);
    background_sink cache_sink(cache);
    if (!wanted.warnings) {
      outcome = compile_menu(menu_source, cache_sink);
    } else {
      const check_report report = check_menu(menu_source, cache_sink, nullptr, wanted.check);
      keep_findings(report, wanted, findings);
      outcome = report.compile_outcome();
    }
  }
  if (wanted.failure && !wanted.warnings) {
    explain_unwatched_failure(menu, outcome, wanted, findings);
  }
  return outcome;
}

}  // namespace dirbake
