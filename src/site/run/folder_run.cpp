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

folder_outcome held_outcome() {
  folder_outcome outcome;
  outcome.held_by_another_run = true;
  return outcome;
}

// Why a compile is made a second time, where it is.
enum class second_compile : unsigned char {
  none,
  // Another run changed the cache before the lock was taken.
  from_the_start,
  // The bytes are written in place as they come.
  writing_as_they_come,
};

// A compile to be made again says nothing itself, and `again` tells why.
// What the listing said holds for the first compile only: a second one
// comes after the folder may have changed.
folder_outcome compile_with_lock(const folder_handle& folder, const folder_trust& trust,
                                 const compile_settings& settings, folder_lock& lock,
                                 const listed_files* listed, second_compile& again) {
  const bool as_they_come = again == second_compile::writing_as_they_come;
  again = second_compile::none;
  const opened_menu menu = open_menu(folder, trust, listed);
  if (!menu.file.is_open()) {
    folder_outcome outcome = failed(left_alone(menu_not_opened_message, menu.refusal, settings));
    outcome.menu_not_opened = true;
    return outcome;
  }
  cache_file cache(folder, trust, settings.on_failure, lock);
  if (as_they_come) {
    cache.write_in_place_as_they_come();
  }
  const bool opened = cache.open(listed);
  if (cache.held_by_another_run()) {
    return held_outcome();
  }
  if (cache.changed_since_looked_at()) {
    again = second_compile::from_the_start;
    return {};
  }
  if (!opened) {
    return failed(left_alone(cache_not_opened_message, cache.refusal(), settings));
  }
  std::vector<finding> findings;
  findings_wanted wanted;
  wanted.warnings = settings.warnings;
  wanted.failure = settings.explain_failure;
  wanted.check = settings.check;
  const run_outcome outcome =
      compile_open_menu(menu.file, menu.size, cache.sink(), wanted, findings);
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
  if (cache.held_by_another_run()) {
    return held_outcome();
  }
  if (cache.changed_since_looked_at()) {
    again = second_compile::from_the_start;
    return {};
  }
  if (outcome.result == run_result::compiled && cache.to_be_written_as_they_come()) {
    again = second_compile::writing_as_they_come;
    return {};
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

}  // namespace

folder_outcome compile_folder(const folder_handle& folder, const folder_trust& trust,
                              const compile_settings& settings, const listed_files* listed) {
  lock_settings locking;
  locking.wait = settings.wait_for_lock;
  if (trust.someone_elses()) {
    locking.owner = trust.owner;
    locking.group = trust.owners_group;
  }
  locking.folder_itself_where_refused = trust.as_always();
  folder_lock lock(folder, locking);
  if (settings.lock_first) {
    const lock_outcome taken = lock.take();
    if (taken == lock_outcome::held) {
      return held_outcome();
    }
    if (taken == lock_outcome::refused) {
      return failed(left_alone(cache_not_opened_message, lock.refusal(), settings));
    }
  }
  // A compile made again holds the lock from the start, so no other run
  // changes the cache under it, and each reason comes up once at most.
  second_compile again = second_compile::none;
  folder_outcome outcome = compile_with_lock(folder, trust, settings, lock, listed, again);
  if (again == second_compile::from_the_start) {
    outcome = compile_with_lock(folder, trust, settings, lock, nullptr, again);
  }
  if (again == second_compile::writing_as_they_come) {
    outcome = compile_with_lock(folder, trust, settings, lock, nullptr, again);
  }
  return outcome;
}

}  // namespace dirbake
