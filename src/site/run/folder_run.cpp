#include "site/run/folder_run.h"

#include <string_view>

#include "check/menu_check.h"
#include "check/shown_text.h"
#include "compiler_run.h"
#include "io/background_sink.h"
#include "io/background_source.h"
#include "io/file_streams.h"
#include "messages.h"
#include "site/run/folder_check.h"
#include "site/trust/menu_file.h"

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

void keep_findings(const check_report& report, const compile_settings& settings,
                   std::vector<finding>& kept) {
  const finding* failure = settings.explain_failure ? finding_for_failure(report) : nullptr;
  for (const finding& found : report.findings) {
    if ((settings.warnings && found.level == severity::warning) || &found == failure) {
      kept.push_back(found);
    }
  }
}

// The menu is read and the cache written on further threads while the menu
// compiles; they are done when this returns. Watched by the checker, the
// compile is the same one loop, and what the checker finds is kept.
run_outcome compile_files(const descriptor& menu, byte_sink& cache,
                          const compile_settings& settings, std::vector<finding>& findings) {
  file_source menu_file(menu.number());
  background_source menu_source(menu_file);
  background_sink cache_sink(cache);
  if (!settings.warnings) {
    return compile_menu(menu_source, cache_sink);
  }
  const check_report report = check_menu(menu_source, cache_sink);
  keep_findings(report, settings, findings);
  return report.compile_outcome();
}

bool same_outcome(const run_outcome& one, const run_outcome& other) {
  return one.result == other.result && one.line_number == other.line_number &&
         one.unrecognised_key.view() == other.unrecognised_key.view();
}

// A compile that was not watched, as a quiet one is not, so that a menu that
// compiles pays nothing for it, reads the menu once more where it failed. A
// menu that changed meanwhile, or that cannot be read again from its start,
// such as a FIFO, fails elsewhere or not at all: its finding would not be
// the failure's, and none is kept.
void explain_unwatched_failure(const descriptor& menu, const run_outcome& outcome,
                               const compile_settings& settings, std::vector<finding>& findings) {
  const bool on_a_line =
      outcome.result == run_result::unrecognised_key || outcome.result == run_result::read_error;
  if (!on_a_line || !move_to(menu.number(), 0)) {
    return;
  }
  const check_report report = check_open_menu(menu);
  if (same_outcome(report.compile_outcome(), outcome)) {
    keep_findings(report, settings, findings);
  }
}

std::string failure_message(const run_outcome& outcome) {
  switch (outcome.result) {
    case run_result::unrecognised_key:
      return fatal_error_message(outcome.line_number,
                                 with_controls_escaped(outcome.unrecognised_key.view()));
    case run_result::read_error:
      return menu_not_read_message;
    case run_result::out_of_memory:
      return out_of_memory_message;
    case run_result::write_error:
    case run_result::compiled:
      break;
  }
  return cache_not_written_message;
}

// A message's own line break, where it has one, goes after what is added.
std::string with_note(std::string message, const std::string& note) {
  const bool ends = !message.empty() && message.back() == '\n';
  if (ends) {
    message.pop_back();
  }
  return message + " (" + note + ")" + (ends ? "\n" : "");
}

std::string left_alone(const char* message, const std::string& refusal,
                       const compile_settings& settings) {
  if (!settings.explain || refusal.empty()) {
    return message;
  }
  return with_note(message, refusal + "; left alone");
}

folder_outcome failed(std::string message) {
  folder_outcome outcome;
  outcome.message = std::move(message);
  return outcome;
}

}  // namespace

folder_outcome compile_folder(const folder_handle& folder, const folder_trust& trust,
                              const compile_settings& settings) {
  folder.lock();
  const opened_menu menu = open_menu(folder, trust);
  if (!menu.file.is_open()) {
    folder_outcome outcome = failed(left_alone(menu_not_opened_message, menu.refusal, settings));
    outcome.menu_not_opened = true;
    return outcome;
  }
  cache_file cache(folder, trust, settings.on_failure);
  if (!cache.open()) {
    return failed(left_alone(cache_not_opened_message, cache.refusal(), settings));
  }
  std::vector<finding> findings;
  const run_outcome outcome = compile_files(menu.file, cache.sink(), settings, findings);
  // The summary stands only for a cache that is complete on disk.
  if (outcome.result == run_result::compiled && cache.commit()) {
    folder_outcome compiled;
    compiled.compiled = true;
    compiled.message = compiled_message(outcome.line_number);
    compiled.unchanged = cache.unchanged();
    compiled.findings = std::move(findings);
    return compiled;
  }
  cache.abandon(outcome.result == run_result::unrecognised_key ? failure_cause::unrecognised_key
                                                               : failure_cause::other);
  if (settings.explain_failure && !settings.warnings) {
    explain_unwatched_failure(menu.file, outcome, settings, findings);
  }
  folder_outcome outcome_of_failure = failed(failure_message(outcome));
  if (!cache.refusal().empty()) {
    outcome_of_failure.message = left_alone(cache_not_opened_message, cache.refusal(), settings);
  } else if (settings.explain && settings.on_failure == failure_rule::last_good_cache) {
    outcome_of_failure.message = with_note(
        outcome_of_failure.message, cache.existed() ? "cache left as it was" : "no cache made");
  }
  outcome_of_failure.findings = std::move(findings);
  return outcome_of_failure;
}

}  // namespace dirbake
