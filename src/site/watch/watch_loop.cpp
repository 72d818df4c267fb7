#include "site/watch/watch_loop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "io/change_notifier.h"
#include "io/path_text.h"
#include "site/run/tree_walk.h"
#include "site/trust/file_names.h"
#include "site/watch/quiet_schedule.h"
#include "site/watch/watch_polling.h"
#include "site/watch/watched_tree.h"

namespace dirbake {

namespace {

using clock = std::chrono::steady_clock;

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

std::vector<std::string> subfolder_names(const folder_handle& folder) {
  std::vector<folder_entry> entries;
  std::vector<std::string> names;
  folder.list(entries);
  for (const folder_entry& entry : entries) {
    const file_type type =
        entry.type != file_type::absent ? entry.type : folder.look(entry.name).type;
    if (type == file_type::directory) {
      names.push_back(entry.name);
    }
  }
  return names;
}

int timeout_of(const std::optional<clock::duration>& wait) {
  if (!wait) {
    return -1;
  }
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*wait).count());
}

// Where a folder belongs in the tree: the entry `name` of `parent`, or a
// named folder where there is no parent.
struct place {
  std::optional<folder_identity> parent;
  std::string name;
  std::size_t top = 0;
  std::string path;
};

class site_watch {
 public:
  explicit site_watch(const site_request& request)
      : request_(request), work_(work_for(request)), schedule_(quiet_moment, longest_wait) {}

  int run();

 private:
  void choose_how_to_watch();
  void fall_back_to_polling(const std::string& reason);
  void take_named_folders();
  void take_walk(folder_handle start, const place& start_place, bool initial,
                 std::set<folder_identity>* seen);
  bool take_folder(const folder_handle& folder, const place& where, bool initial,
                   std::set<folder_identity>* seen);
  void take_new_folder(const folder_handle& folder, const place& where, bool initial);
  void watch(watched_folder& folder, const folder_handle& opened);
  void take_subfolder(const folder_identity& parent, const std::string& name, bool initial);
  void take_folders_listed_late(bool initial);
  void drop(const folder_identity& identity);

  int wait_for_changes();
  void handle(const folder_change& change);
  int look_every_interval();
  void compile_once_settled();
  bool menu_changed_again(const folder_identity& identity);
  void look_again();
  void drop_unseen(const std::set<folder_identity>& seen);

  void compile(std::vector<folder_identity> folders);
  int nothing_left() const;

  const site_request& request_;
  job_work work_;
  change_notifier notifier_;
  bool polling_ = false;
  std::chrono::milliseconds interval_ = usual_polling_interval;
  watched_tree tree_;
  quiet_schedule schedule_;
  // Folders taken in since the last look, with their subfolders as listed
  // once their watch was on: a walk lists a folder before it is watched,
  // and a subfolder made in between would be missed.
  std::vector<std::pair<folder_identity, std::vector<std::string>>> listed_after_watch_;
};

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

void site_watch::take_named_folders() {
  std::vector<std::string> paths = request_.folders;
  if (paths.empty()) {
    paths.push_back(".");
  }
  for (const std::string& path : paths) {
    folder_handle folder = folder_handle::open_named(path);
    // A folder named twice, or below one named before, is watched once.
    if (!folder.is_open() || tree_.find(identity_of(folder)) != nullptr) {
      continue;
    }
    const std::size_t top = tree_.add_top(folder, path);
    const place named{std::nullopt, "", top, path};
    if (request_.recursive) {
      take_walk(std::move(folder), named, true, nullptr);
    } else {
      take_folder(folder, named, true, nullptr);
    }
    // One that cannot be listed, as the first compile reports.
    if (tree_.find(tree_.top_identity(top)) == nullptr) {
      tree_.forget_top(top);
    }
  }
  take_folders_listed_late(true);
}

void site_watch::take_walk(folder_handle start, const place& start_place, bool initial,
                           std::set<folder_identity>* seen) {
  // Whether the folder last found at each level was taken in. The walk goes
  // down before it goes on, so that is the parent of the folders found next
  // one level below; one whose parent was not taken in is not either.
  std::vector<bool> taken_at_level;
  walk_folders(
      std::move(start), start_place.path,
      [&](const walked_folder& found) {
        if (found.kind == folder_kind::unreadable) {
          return;
        }
        bool taken = false;
        if (found.level == 0) {
          taken = take_folder(found.folder, start_place, initial, seen);
        } else if (found.level <= taken_at_level.size() && taken_at_level[found.level - 1]) {
          const place where{found.parent, std::string(found.name), start_place.top, found.path};
          taken = take_folder(found.folder, where, initial, seen);
        }
        taken_at_level.resize(found.level + 1);
        taken_at_level[found.level] = taken;
      },
      true);
}

// Returns whether the folder is now known in that place. A folder known in
// another place was moved there, and is taken in afresh with all below it.
bool site_watch::take_folder(const folder_handle& folder, const place& where, bool initial,
                             std::set<folder_identity>* seen) {
  const folder_identity identity = identity_of(folder);
  watched_folder* known = tree_.find(identity);
  if (known != nullptr &&
      (known->parent != where.parent || known->name != where.name || known->top != where.top)) {
    // A named folder stays where it was named.
    if (!known->parent) {
      return false;
    }
    drop(identity);
    known = nullptr;
  }
  if (seen != nullptr) {
    seen->insert(identity);
  }
  if (known == nullptr) {
    take_new_folder(folder, where, initial);
    return true;
  }
  const seen_menu menu = look_at_menu(folder);
  if (menu != known->menu) {
    known->menu = menu;
    if (!initial) {
      schedule_.note(identity, clock::now());
    }
  }
  return true;
}

// Its menu is looked at only once it is watched: a menu written before
// that is seen here, and one written after it is told of.
void site_watch::take_new_folder(const folder_handle& folder, const place& where, bool initial) {
  watched_folder& added =
      tree_.add(identity_of(folder), where.top, where.parent, where.name, where.path);
  watch(added, folder);
  added.menu = look_at_menu(folder);
  if (initial) {
    added.compiled_menu = added.menu;
  } else if (added.menu.present) {
    schedule_.note(added.identity, clock::now());
  }
}

void site_watch::watch(watched_folder& folder, const folder_handle& opened) {
  if (polling_) {
    return;
  }
  const watch_outcome outcome = notifier_.watch(opened, folder.path);
  if (outcome.notification_exhausted) {
    fall_back_to_polling(notifier_.failure());
    return;
  }
  // A folder that cannot be watched cannot be listed either.
  if (outcome.watch < 0) {
    return;
  }
  tree_.set_watch(folder, outcome.watch);
  if (request_.recursive) {
    listed_after_watch_.push_back({folder.identity, subfolder_names(opened)});
  }
}

// The entry `name` of `parent` is a folder now: whatever was known there
// before is dropped, unless it is the same folder.
void site_watch::take_subfolder(const folder_identity& parent, const std::string& name,
                                bool initial) {
  const folder_handle above = tree_.reopen(parent);
  if (!above.is_open()) {
    return;
  }
  folder_handle below = above.open_subfolder(name);
  const watched_folder* known = tree_.child(parent, name);
  if (known != nullptr && (!below.is_open() || identity_of(below) != known->identity)) {
    drop(known->identity);
  }
  const watched_folder* above_known = tree_.find(parent);
  if (!below.is_open() || above_known == nullptr) {
    return;
  }
  const place where{parent, name, above_known->top, joined_path(above_known->path, name)};
  take_walk(std::move(below), where, initial, nullptr);
}

void site_watch::take_folders_listed_late(bool initial) {
  while (!listed_after_watch_.empty()) {
    const std::pair<folder_identity, std::vector<std::string>> listed =
        std::move(listed_after_watch_.back());
    listed_after_watch_.pop_back();
    for (const std::string& name : listed.second) {
      if (tree_.find(listed.first) != nullptr && tree_.child(listed.first, name) == nullptr) {
        take_subfolder(listed.first, name, initial);
      }
    }
  }
}

// Removing a watch that the system ended already does no harm.
void site_watch::drop(const folder_identity& identity) {
  for (const watched_folder& gone : tree_.drop(identity)) {
    notifier_.stop_watching(gone.watch);
    schedule_.forget(gone.identity);
  }
}

int site_watch::wait_for_changes() {
  std::vector<folder_change> changes;
  while (!polling_) {
    changes.clear();
    notifier_.wait(timeout_of(schedule_.wait_before_next(clock::now())), changes);
    for (const folder_change& change : changes) {
      handle(change);
    }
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
    std::this_thread::sleep_for(interval_);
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
    const place named{std::nullopt, "", top, tree_.top_path(top)};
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

}  // namespace

int watch_site(const site_request& request) {
  site_watch watch(request);
  return watch.run();
}

}  // namespace dirbake
