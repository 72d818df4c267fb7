#include "site/run/folder_run.h"

#include "site/run/folder_lines.h"

#include <string_view>

#include "check/menu_check.h"
#include "check/shown_text.h"
#include "compiler_run.h"
#include "io/background_sink.h"
#include "io/background_source.h"
#include "io/file_streams.h"
#include "messages.h"
#include "site/trust/menu_file.h"

namespace dirbake {

namespace {

// The menu is read and the cache written on further threads while the menu
// compiles; they are done when this returns. Watched by the checker, the
// compile is the same one loop, and what the checker warns of is kept.
run_outcome compile_files(const descriptor& menu, byte_sink& cache, std::vector<finding>* warnings,
                          const check_settings& check) {
  file_source menu_file(menu.number());
  background_source menu_source(menu_file);
  background_sink cache_sink(cache);
  if (warnings == nullptr) {
    return compile_menu(menu_source, cache_sink);
  }
  const check_report report = check_menu(menu_source, cache_sink, nullptr, check);
  for (const finding& found : report.findings) {
    if (found.level == severity::warning) {
      warnings->push_back(found);
    }
  }
  return report.compile_outcome();
}

std::string left_alone(const char* message, const std::string& refusal,
                       const compile_settings& settings) {
  return settings.explain ? dirbake::left_alone(message, refusal) : message;
}

folder_outcome failed(std::string message) {
  return {false, std::move(message), false, {}};
}

}  // namespace

folder_outcome compile_folder(const folder_handle& folder, const folder_trust& trust,
                              const compile_settings& settings) {
  folder.lock();
  const opened_menu menu = open_menu(folder, trust);
  if (!menu.file.is_open()) {
    return failed(left_alone(menu_not_opened_message, menu.refusal, settings));
  }
  cache_file cache(folder, trust, settings.on_failure);
  if (!cache.open()) {
    return failed(left_alone(cache_not_opened_message, cache.refusal(), settings));
  }
  std::vector<finding> warnings;
  const run_outcome outcome = compile_files(
      menu.file, cache.sink(), settings.warnings ? &warnings : nullptr, settings.check);
  // The summary stands only for a cache that is complete on disk.
  if (outcome.result == run_result::compiled && cache.commit()) {
    return {true, compiled_message(outcome.line_number), cache.unchanged(), std::move(warnings)};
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
  outcome_of_failure.warnings = std::move(warnings);
  return outcome_of_failure;
}

}  // namespace dirbake
