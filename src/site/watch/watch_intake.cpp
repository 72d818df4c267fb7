// The folders a watch takes in: the named ones, those below them, and those
// that come into the tree later, each in its place and each watched where
// the system has a watch to spare; and those it lets go of, with all below
// them, their watches given to folders that were looked at instead.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "io/descent.h"
#include "site/watch/site_watch.h"

namespace dirbake {

namespace {

// Watches ended, or folders watched in place of those looked at, between
// two looks at the clock.
constexpr std::size_t watches_between_clock_looks = 64;

}  // namespace

void site_watch::take_named_folders() {
  taking_initial_ = true;
  for (const std::string& path : named_folders(request_)) {
    folder_handle folder = open_named_folder(path, running_user()).folder;
    // A folder named twice, or below one named before, is watched once.
    if (!folder.is_open() || tree_.find(identity_of(folder)) != nullptr) {
      continue;
    }
    const std::size_t top = tree_.add_top(folder, path);
    take_folder(folder, {std::nullopt, "", top}, true);
    take_expected_folders(std::nullopt);
    // One that cannot be listed, as the first compile reports.
    if (tree_.find(tree_.top_identity(top)) == nullptr) {
      tree_.forget_top(top);
    }
  }
  if (request_.every_user) {
    users_.emplace(request_.user_folders);
    take_users(users_->look(), true);
    next_users_look_ = clock::now() + user_folders_look_interval;
  }
  taking_initial_ = false;
  intake_opener_.close();
}

// A user's folder is watched as a named folder is, by the path HOME/NAME,
// and reached again from there, each time checked to be the folder judged.
void site_watch::take_users(user_folder_changes changes, bool initial) {
  for (const folder_identity& gone : changes.removed) {
    const watched_folder* folder = tree_.find(gone);
    if (folder != nullptr && !folder->walked()) {
      const std::size_t top = folder->top;
      drop(gone);
      tree_.forget_top(top);
    }
  }
  // The first compile tells of those refused at the start.
  if (!initial) {
    for (const user_folder_changes::refused_folder& refused : changes.refused) {
      print_report({refused_line(request_, refused.path, refused.refusal), false});
    }
  }
  for (user_folder_changes::added_folder& added : changes.added) {
    if (tree_.find(identity_of(added.folder)) != nullptr) {
      continue;
    }
    const std::size_t top = tree_.add_top(added.folder, added.path);
    take_folder(added.folder, {std::nullopt, "", top}, initial);
    if (initial) {
      take_expected_folders(std::nullopt);
    }
    if (tree_.find(tree_.top_identity(top)) == nullptr) {
      tree_.forget_top(top);
    }
  }
}

// Told twice of the same name before it is taken in, the watch takes it in
// once.
void site_watch::expect_folder(const folder_identity& parent, const std::string& name) {
  if (expected_names_.emplace(parent, name).second) {
    expected_.push_back({parent, name});
  }
}

void site_watch::take_expected_folders(const std::optional<clock::time_point>& deadline) {
  while (has_folders_expected()) {
    if (deadline && clock::now() >= *deadline) {
      return;
    }
    expected_folder next;
    if (!below_.empty()) {
      next = std::move(below_.back());
      below_.pop_back();
    } else {
      next = std::move(expected_.front());
      expected_.pop_front();
      expected_names_.erase({next.parent, next.name});
    }
    take_expected(next);
  }
}

// Whatever was known there before is dropped, unless it is the same
// folder; a folder whose parent was let go meanwhile is not taken in.
void site_watch::take_expected(const expected_folder& expected) {
  const watched_folder* above_known = tree_.find(expected.parent);
  if (above_known == nullptr) {
    return;
  }
  const std::size_t top = above_known->top;
  const folder_handle& above = intake_opener_.reach(expected.parent);
  if (!above.is_open()) {
    return;
  }
  folder_handle below = above.open_subfolder(expected.name);
  const watched_folder* known = tree_.child(expected.parent, expected.name);
  if (known != nullptr && (!below.is_open() || identity_of(below) != known->identity)) {
    drop(known->identity);
  }
  if (below.is_open()) {
    take_folder(below, {expected.parent, expected.name, top}, taking_initial_);
  }
}

// Returns whether the folder is now known in that place. A folder known in
// another place was moved there, and is taken in afresh with all below it.
bool site_watch::take_folder(const folder_handle& folder, const tree_place& where, bool initial) {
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

// Its menu and its subfolders are looked at only once it is watched: what
// was there before that is seen here, and what comes after it is told of.
// A folder that cannot be listed is passed over, as a walk passes it over.
void site_watch::take_new_folder(const folder_handle& folder, const tree_place& where,
                                 bool initial) {
  const folder_identity identity = identity_of(folder);
  watched_folder& added = tree_.add(identity, where.top, where.parent, where.name);
  added.listed = listed_now(folder.facts().modified);
  watch(added, folder);
  added.menu = look_at_menu(folder);
  if (initial) {
    added.compiled_menu = added.menu;
  } else if (added.menu.present) {
    schedule_.note(identity, clock::now());
  }
  if (!request_.recursive) {
    return;
  }
  std::vector<std::string> names;
  if (!subfolder_names(folder, names)) {
    drop(identity);
    return;
  }
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    below_.push_back({identity, std::move(*name)});
  }
}

void site_watch::watch(watched_folder& folder, const folder_handle& opened) {
  if (polling_) {
    return;
  }
  if (watches_held() >= allowance_.most) {
    say_some_are_looked_at(allowance_.reason);
    return;
  }
  if (system_full_) {
    return;
  }
  const folder_identity identity = folder.identity;
  const watch_outcome outcome =
      notifier_.watch(opened, [this, &identity] { return tree_.path_of(identity); });
  if (outcome.notification_exhausted) {
    system_full_ = true;
    say_some_are_looked_at(change_notifier::reason_of(outcome));
    return;
  }
  // A folder that cannot be watched cannot be listed either.
  if (outcome.watch < 0) {
    return;
  }
  // The same folder, let go and taken in again before its watch was ended,
  // is given the same watch back.
  ending_.erase(outcome.watch);
  tree_.set_watch(folder, outcome.watch);
}

void site_watch::say_some_are_looked_at(const std::string& reason) {
  if (said_some_are_looked_at_) {
    return;
  }
  said_some_are_looked_at_ = true;
  std::fputs(partial_polling_notice(reason, interval_).c_str(), stderr);
  std::fflush(stderr);
}

// Removing a watch that the system ended already does no harm. Each is
// ended in its turn, a few at a time, as the system tells of each in the
// same queue as of changes, which a tree of many folders would overflow.
void site_watch::drop(const folder_identity& identity) {
  for (const watched_folder& gone : tree_.drop(identity)) {
    if (gone.watched()) {
      ending_.insert(gone.watch);
    }
    schedule_.forget(gone.identity);
  }
}

void site_watch::end_watches_let_go(clock::time_point deadline) {
  std::size_t ended = 0;
  while (!ending_.empty()) {
    if (++ended % watches_between_clock_looks == 0 && clock::now() >= deadline) {
      return;
    }
    notifier_.stop_watching(*ending_.begin());
    ending_.erase(ending_.begin());
    take_back_pending_ = true;
  }
}

bool site_watch::may_take_back_watches() const {
  return take_back_pending_ && !polling_ && !system_full_ && !tree_.unwatched().empty() &&
         watches_held() < allowance_.most;
}

// Watches to spare go to folders looked at instead, a few at a time in
// walk order, each folder looked at once more as it is watched: what
// changed in it since it was last looked at is seen then.
void site_watch::take_back_watches(clock::time_point deadline) {
  while (may_take_back_watches() && clock::now() < deadline) {
    const std::set<folder_identity>& unwatched = tree_.unwatched();
    std::vector<folder_identity> batch;
    const std::size_t room = allowance_.most - watches_held();
    for (auto next = take_back_after_ ? unwatched.upper_bound(*take_back_after_)
                                      : unwatched.begin();
         next != unwatched.end() && batch.size() < std::min(room, watches_between_clock_looks);
         ++next) {
      batch.push_back(*next);
    }
    if (batch.empty()) {
      // Each folder was offered a watch once; those that could not take
      // one are offered one again when another is let go.
      take_back_pending_ = false;
      take_back_after_.reset();
      return;
    }
    take_back_after_ = batch.back();
    tree_.sort_in_walk_order(batch);
    folder_opener opener(tree_);
    for (const folder_identity& identity : batch) {
      watched_folder* folder = tree_.find(identity);
      if (folder == nullptr || folder->watched() || !may_take_back_watches()) {
        continue;
      }
      const folder_handle& opened = opener.reach(identity);
      if (!opened.is_open()) {
        continue;
      }
      const file_facts facts = opened.facts();
      watch(*folder, opened);
      if (folder->watched()) {
        const seen_menu menu = look_at_menu(opened);
        if (menu != folder->menu) {
          folder->menu = menu;
          schedule_.note(identity, clock::now());
        }
        if (request_.recursive) {
          list_again(*folder, opened, facts.modified, false);
        }
      }
    }
  }
}

}  // namespace dirbake
