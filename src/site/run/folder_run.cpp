#include "site/run/folder_run.h"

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
run_outcome compile_files(const opened_menu& menu, byte_sink& cache, std::vector<finding>* warnings,
                          const check_settings& check) {
  file_source menu_file(menu.file.number(), menu.size);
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
  return {false, std::move(message), false, {}};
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
    return failed(left_alone(menu_not_opened_message, menu.refusal, settings));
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
  std::vector<finding> warnings;
  const run_outcome outcome =
      compile_files(menu, cache.sink(), settings.warnings ? &warnings : nullptr, settings.check);
  // The summary stands only for a cache that is complete on disk.
  if (outcome.result == run_result::compiled && cache.commit()) {
    return {true, compiled_message(outcome.line_number), cache.unchanged(), std::move(warnings)};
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
  outcome_of_failure.warnings = std::move(warnings);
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
