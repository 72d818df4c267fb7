// The watch's loop: told of changes, or looking every interval where it is
// told of none, and compiling each changed menu once it has settled.
#include "site/watch/watch_loop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "site/trust/file_names.h"
#include "site/watch/site_watch.h"

namespace dirbake {

namespace {

// Long enough for the writes of one save to end, short enough that a save
// is compiled well within a tenth of a second.
constexpr auto quiet_moment = std::chrono::milliseconds(25);
// A menu written again and again without a pause is still compiled this
// often.
constexpr auto longest_wait = std::chrono::milliseconds(250);
// Folders due this close together, as those of a tree moved in, are
// compiled together, their lines in walk order and on every thread.
constexpr auto together = std::chrono::milliseconds(2);

constexpr const char* polling_variable = "DIRBAKE_WATCH_POLL";

int timeout_of(const std::optional<quiet_schedule::clock::duration>& wait) {
  if (!wait) {
    return -1;
  }
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*wait).count());
}

}  // namespace

site_watch::site_watch(const site_request& request)
    : request_(request), work_(work_for(request)), schedule_(quiet_moment, longest_wait) {}

// The named folders are watched before the first compile, so that no save
// made while it runs is missed.
int site_watch::run() {
  choose_how_to_watch();
  take_named_folders();
  run_site(request_);
  if (!tree_.has_tops()) {
    return nothing_left();
  }
  return polling_ ? look_every_interval() : wait_for_changes();
}

void site_watch::choose_how_to_watch() {
  const std::optional<std::chrono::milliseconds> asked =
      polling_asked(std::getenv(polling_variable));
  if (asked) {
    interval_ = *asked;
    fall_back_to_polling(std::string(polling_variable) + " is set");
  } else if (!notifier_.is_running()) {
    fall_back_to_polling(notifier_.failure());
  }
}

void site_watch::fall_back_to_polling(const std::string& reason) {
  if (polling_) {
    return;
  }
  polling_ = true;
  notifier_.stop(reason);
  tree_.forget_watches();
  listed_after_watch_.clear();
  std::fputs(polling_notice(reason, interval_).c_str(), stderr);
  std::fflush(stderr);
}

std::optional<site_watch::clock::duration> site_watch::wait_for_users() const {
  if (!users_) {
    return std::nullopt;
  }
  const clock::time_point now = clock::now();
  return next_users_look_ > now ? next_users_look_ - now : clock::duration::zero();
}

void site_watch::look_at_users_if_due() {
  if (!users_ || clock::now() < next_users_look_) {
    return;
  }
  const clock::time_point start = clock::now();
  take_users(users_->look(), false);
  next_users_look_ = clock::now() + pause_after_look(clock::now() - start);
}

int site_watch::wait_for_changes() {
  std::vector<folder_change> changes;
  while (!polling_) {
    changes.clear();
    std::optional<clock::duration> wait = schedule_.wait_before_next(clock::now());
    if (const std::optional<clock::duration> users = wait_for_users()) {
      wait = wait ? std::min(*wait, *users) : *users;
    }
    notifier_.wait(timeout_of(wait), changes);
    for (const folder_change& change : changes) {
      handle(change);
    }
    look_at_users_if_due();
    take_folders_listed_late(false);
    if (!tree_.has_tops()) {
      return nothing_left();
    }
    compile(schedule_.take_due(clock::now() + together));
  }
  return look_every_interval();
}

// A folder's changes in its menu wait for a quiet moment; a new folder is
// taken in at once, so that what is written in it next is told of.
void site_watch::handle(const folder_change& change) {
  if (change.kind == change_kind::lost_track) {
    look_again();
    return;
  }
  const watched_folder* folder = tree_.find_watch(change.watch);
  if (folder == nullptr) {
    return;
  }
  const folder_identity identity = folder->identity;
  switch (change.kind) {
    case change_kind::entry_changed:
      if (change.name == menu_file_name) {
        schedule_.note(identity, clock::now());
      }
      break;
    case change_kind::folder_added:
      if (request_.recursive) {
        take_subfolder(identity, change.name, false);
      }
      break;
    case change_kind::folder_removed:
      if (const watched_folder* gone = tree_.child(identity, change.name)) {
        drop(gone->identity);
      }
      break;
    case change_kind::watched_folder_gone:
      drop(identity);
      break;
    case change_kind::watched_folder_moved:
      // Below a named folder, its parent tells where it went.
      if (!folder->walked() && !tree_.reopen(identity).is_open()) {
        drop(identity);
      }
      break;
    case change_kind::lost_track:
      break;
  }
}

int site_watch::look_every_interval() {
  for (;;) {
    clock::time_point look = clock::now() + interval_;
    // The users' folders are looked at every second also where the rest
    // is looked at less often.
    while (users_ && next_users_look_ < look) {
      std::this_thread::sleep_until(next_users_look_);
      look_at_users_if_due();
      compile_once_settled();
    }
    std::this_thread::sleep_until(look);
    look_at_users_if_due();
    look_again();
    if (!tree_.has_tops()) {
      return nothing_left();
    }
    compile_once_settled();
  }
}

// A menu seen changed may be in the middle of being written: it is
// compiled once it has stayed the same for a quiet moment.
void site_watch::compile_once_settled() {
  while (const std::optional<clock::duration> wait = schedule_.wait_before_next(clock::now())) {
    std::this_thread::sleep_for(*wait);
    std::vector<folder_identity> settled;
    for (const folder_identity& identity : schedule_.take_due(clock::now() + together)) {
      if (menu_changed_again(identity)) {
        schedule_.note(identity, clock::now());
      } else {
        settled.push_back(identity);
      }
    }
    compile(settled);
  }
}

bool site_watch::menu_changed_again(const folder_identity& identity) {
  watched_folder* folder = tree_.find(identity);
  const folder_handle opened = folder == nullptr ? folder_handle() : tree_.reopen(identity);
  if (!opened.is_open()) {
    return false;
  }
  const seen_menu menu = look_at_menu(opened);
  if (menu == folder->menu) {
    return false;
  }
  folder->menu = menu;
  return true;
}

// Every folder is looked at again, from the named ones down: new ones are
// taken in, those whose menu changed noted, and those not found dropped.
void site_watch::look_again() {
  std::set<folder_identity> seen;
  for (std::size_t top = 0; top < tree_.top_count(); ++top) {
    if (!tree_.top_is_watched(top)) {
      continue;
    }
    folder_handle folder = tree_.reopen(tree_.top_identity(top));
    if (!folder.is_open()) {
      drop(tree_.top_identity(top));
      tree_.forget_top(top);
      continue;
    }
    const tree_place named{std::nullopt, "", top, tree_.top_path(top)};
    if (request_.recursive) {
      take_walk(std::move(folder), named, false, &seen);
    } else {
      take_folder(folder, named, false, &seen);
    }
  }
  take_folders_listed_late(false);
  drop_unseen(seen);
}

// A named folder that cannot be listed any more is kept, and looked at
// again next time.
void site_watch::drop_unseen(const std::set<folder_identity>& seen) {
  for (const folder_identity& identity : tree_.all()) {
    const watched_folder* folder = tree_.find(identity);
    if (folder != nullptr && folder->walked() && seen.count(identity) == 0) {
      drop(identity);
    }
  }
}

// The lines come in the order a run of the folder modes prints them. With
// -r, a folder whose menu is gone is passed over without a word, as a walk
// passes over a folder without one.
void site_watch::compile(std::vector<folder_identity> folders) {
  if (folders.empty()) {
    return;
  }
  tree_.sort_in_walk_order(folders);
  parallel_walk jobs(request_.jobs, work_, print_report);
  for (const folder_identity& identity : folders) {
    watched_folder* folder = tree_.find(identity);
    folder_handle opened = folder == nullptr ? folder_handle() : tree_.reopen(identity);
    if (!opened.is_open()) {
      continue;
    }
    folder->menu = look_at_menu(opened);
    if (request_.recursive && !folder->menu.present) {
      continue;
    }
    // Told of a save late, the watch may already have compiled what it
    // wrote: the line is not printed twice.
    const bool same_menu = folder->compiled_menu == folder->menu;
    folder->compiled_menu = folder->menu;
    jobs.add({std::move(opened), folder->path, folder->walked(), same_menu});
  }
  jobs.finish();
}

int site_watch::nothing_left() const {
  std::fputs("dirbake: no folder is left to watch\n", stderr);
  return 1;
}

int watch_site(const site_request& request) {
  site_watch watch(request);
  return watch.run();
}

}  // namespace dirbake
