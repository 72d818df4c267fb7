// The watch's loop: told of changes, or looking at the folders it is not
// told of, and compiling each changed menu once it has settled.
#include "site/watch/watch_loop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "check/shown_text.h"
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

// A tree moved in is taken in, and one moved out let go of, in stretches
// of this long at most, with the loop telling of other changes in between;
// after each it rests nine times as long as the stretch took. A tree of
// fifty thousand folders moved in and out without end so takes a tenth of
// a processor for that, and a save elsewhere waits a few milliseconds at
// most.
constexpr auto paced_stretch = std::chrono::milliseconds(5);
constexpr int rest_per_stretch = 9;
// While changes come without a pause, they are read this far apart, each
// read taking all that came meanwhile: waking for each one would cost more
// than the changes themselves.
constexpr auto reading_gap = std::chrono::milliseconds(5);

// The lines of folders deep down are long: the compiles under way at once
// name no more than this much of them between them.
constexpr std::size_t path_bytes_under_way = 4 << 20;

constexpr const char* polling_variable = "DIRBAKE_WATCH_POLL";

int timeout_of(const std::optional<quiet_schedule::clock::time_point>& until,
               quiet_schedule::clock::time_point now) {
  if (!until) {
    return -1;
  }
  if (*until <= now) {
    return 0;
  }
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*until - now).count());
}

}  // namespace

site_watch::site_watch(const site_request& request, const watch_settings& settings)
    : request_(request),
      settings_(settings),
      work_(work_for(request)),
      schedule_(quiet_moment, longest_wait),
      intake_opener_(tree_),
      looking_again_opener_(tree_) {}

// The named folders are watched before the first compile, so that no save
// made while it runs is missed.
int site_watch::run() {
  choose_how_to_watch();
  take_named_folders();
  std::vector<put_off_job> held;
  run_site(request_, &held);
  put_off(std::move(held));
  if (!tree_.has_tops() && !users_) {
    return nothing_left();
  }
  // What changed while the first compile ran is looked for at once.
  next_round_ = clock::now();
  return keep_watching();
}

void site_watch::choose_how_to_watch() {
  const std::optional<std::chrono::milliseconds> asked =
      polling_asked(std::getenv(polling_variable));
  if (asked) {
    interval_ = *asked;
    fall_back_to_polling(std::string(polling_variable) + " is set");
  } else if (!notifier_.is_running()) {
    fall_back_to_polling(notifier_.failure());
  } else if (settings_.most_watches) {
    allowance_ = allowance_asked(*settings_.most_watches);
  } else {
    allowance_ = allowance_by_default(room_for_watches());
  }
}

void site_watch::fall_back_to_polling(const std::string& reason) {
  if (polling_) {
    return;
  }
  polling_ = true;
  notifier_.stop(reason);
  tree_.forget_watches();
  ending_.clear();
  std::fputs(polling_notice(reason, interval_).c_str(), stderr);
  std::fflush(stderr);
}

void site_watch::look_at_users_if_due() {
  if (!users_ || clock::now() < next_users_look_) {
    return;
  }
  const clock::time_point start = clock::now();
  take_users(users_->look(), false);
  next_users_look_ = clock::now() + pause_after_look(clock::now() - start);
}

int site_watch::keep_watching() {
  std::vector<folder_change> changes;
  clock::time_point last_read = clock::now();
  for (;;) {
    const std::optional<clock::time_point> next = next_work(clock::now());
    if (!changes.empty()) {
      const clock::time_point read_again = last_read + reading_gap;
      std::this_thread::sleep_until(next ? std::min(*next, read_again) : read_again);
    }
    const clock::time_point now = clock::now();
    changes.clear();
    if (notifier_.is_running()) {
      notifier_.wait(timeout_of(next, now), changes);
      last_read = clock::now();
    } else {
      std::this_thread::sleep_for(next ? *next - now : clock::duration(interval_));
    }
    for (const folder_change& change : changes) {
      handle(change);
    }
    if (clock::now() >= paced_work_from_ && has_paced_work()) {
      do_paced_work();
    }
    look_at_folders_due(clock::now());
    look_at_users_if_due();
    // Users' folders may come while none is left.
    if (!tree_.has_tops() && !users_) {
      return nothing_left();
    }
    compile_due();
    compile_held_due();
  }
}

// The soonest of: a compile due, the next stretch of paced work, and the
// next look at the folders not watched; none where there is nothing to do
// until the system tells of a change.
std::optional<site_watch::clock::time_point> site_watch::next_work(clock::time_point now) const {
  std::optional<clock::time_point> next;
  const auto consider = [&next](clock::time_point when) {
    if (!next || when < *next) {
      next = when;
    }
  };
  if (const std::optional<clock::duration> wait = schedule_.wait_before_next(now)) {
    consider(now + *wait);
  }
  if (has_paced_work()) {
    consider(paced_work_from_);
  }
  if (!tree_.unwatched().empty()) {
    consider(next_look());
  }
  if (users_) {
    consider(next_users_look_);
  }
  if (const std::optional<clock::time_point> held = next_held()) {
    consider(*held);
  }
  return next;
}

bool site_watch::has_paced_work() const {
  return !ending_.empty() || looking_again_next_ < looking_again_.size() ||
         has_folders_expected() || may_take_back_watches();
}

void site_watch::do_paced_work() {
  const clock::time_point start = clock::now();
  const clock::time_point deadline = start + paced_stretch;
  end_watches_let_go(deadline);
  look_again_at_some(deadline);
  take_expected_folders(deadline);
  take_back_watches(deadline);
  if (!has_folders_expected()) {
    intake_opener_.close();
  }
  const clock::time_point end = clock::now();
  paced_work_from_ = end + rest_per_stretch * (end - start);
}

// A folder's changes in its menu wait for a quiet moment; a new folder is
// taken in as soon as the loop comes to it, with all below it, so that what
// is written in it next is told of, or looked at.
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
        expect_folder(identity, change.name);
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

// A menu that is looked at, not told of, may be in the middle of being
// written: it is compiled once it has stayed the same for a quiet moment.
void site_watch::compile_due() {
  std::vector<folder_identity> due = schedule_.take_due(clock::now() + together);
  if (due.empty()) {
    return;
  }
  tree_.sort_in_walk_order(due);
  folder_opener opener(tree_);
  std::vector<folder_identity> settled;
  for (const folder_identity& identity : due) {
    watched_folder* folder = tree_.find(identity);
    if (folder != nullptr && !folder->watched() && menu_changed_again(*folder, opener)) {
      schedule_.note(identity, clock::now());
    } else {
      settled.push_back(identity);
    }
  }
  compile(settled, opener);
}

bool site_watch::menu_changed_again(watched_folder& folder, folder_opener& opener) {
  const folder_handle& opened = opener.reach(folder.identity);
  if (!opened.is_open()) {
    return false;
  }
  const seen_menu menu = look_at_menu(opened);
  if (menu == folder.menu) {
    return false;
  }
  folder.menu = menu;
  return true;
}

// The lines come in the order a run of the folder modes prints them. With
// -r, a folder whose menu is gone is passed over without a word, as a walk
// passes over a folder without one.
void site_watch::compile(const std::vector<folder_identity>& folders, folder_opener& opener) {
  if (folders.empty()) {
    return;
  }
  parallel_walk jobs(request_.jobs, work_, print_report);
  std::size_t path_bytes = 0;
  for (const folder_identity& identity : folders) {
    watched_folder* folder = tree_.find(identity);
    if (folder == nullptr) {
      continue;
    }
    const folder_handle& reached = opener.reach(identity);
    folder_handle opened = reached.is_open() ? reached.duplicate() : folder_handle();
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
    std::string path = tree_.path_of(identity);
    path_bytes += path.size();
    if (path_bytes > path_bytes_under_way) {
      jobs.finish();
      path_bytes = path.size();
    }
    jobs.add({std::move(opened), std::move(path), folder->walked(), same_menu});
  }
  opener.close();
  jobs.finish();
  std::vector<put_off_job> held = jobs.take_put_off();
  for (const folder_identity& identity : folders) {
    const bool still_held = std::any_of(
        held.begin(), held.end(), [&](const put_off_job& job) { return job.folder == identity; });
    if (!still_held) {
      said_held_.erase(identity);
    }
  }
  put_off(std::move(held));
}

int site_watch::nothing_left() const {
  std::fputs("dirbake: no folder is left to watch\n", stderr);
  return 1;
}

int watch_site(const site_request& request, const watch_settings& settings) {
  site_watch watch(request, settings);
  return watch.run();
}

}  // namespace dirbake
