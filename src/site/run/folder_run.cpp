#include "site/run/folder_run.h"

#include "site/run/folder_lines.h"
#include "site/run/menu_compile.h"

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

std::string left_alone(const char* message, const std::string& refusal,
                       const compile_settings& settings) {
  return settings.explain ? dirbake::left_alone(message, refusal) : message;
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
  findings_wanted wanted;
  wanted.warnings = settings.warnings;
  wanted.failure = settings.explain_failure;
  wanted.check = settings.check;
  const run_outcome outcome = compile_open_menu(menu.file, cache.sink(), wanted, findings);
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
