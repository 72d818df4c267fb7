// The folders a watch takes in: the named ones, those a walk finds below
// them, and those that come into the tree later, each in its place; and
// those it lets go of, with all below them.
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "io/descent.h"
#include "io/path_text.h"
#include "site/run/tree_walk.h"
#include "site/watch/site_watch.h"

namespace dirbake {

namespace {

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

}  // namespace

void site_watch::take_named_folders() {
  for (const std::string& path : named_folders(request_)) {
    folder_handle folder = open_named_folder(path, running_user()).folder;
    // A folder named twice, or below one named before, is watched once.
    if (!folder.is_open() || tree_.find(identity_of(folder)) != nullptr) {
      continue;
    }
    const std::size_t top = tree_.add_top(folder, path);
    const tree_place named{std::nullopt, "", top, path};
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
  if (request_.every_user) {
    users_.emplace(request_.user_folders);
    take_users(users_->look(), true);
    next_users_look_ = clock::now() + user_folders_look_interval;
  }
  take_folders_listed_late(true);
}

// A user's folder is watched as a named folder is, by the path HOME/NAME,
// and opened again from there, each time checked to be the folder judged.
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
      print_report({refused_folder_line(request_, refused.path, refused.refusal), false});
    }
  }
  for (user_folder_changes::added_folder& added : changes.added) {
    if (tree_.find(identity_of(added.folder)) != nullptr) {
      continue;
    }
    const std::size_t top = tree_.add_top(added.folder, added.path);
    const tree_place named{std::nullopt, "", top, added.path};
    if (request_.recursive) {
      take_walk(std::move(added.folder), named, initial, nullptr);
    } else {
      take_folder(added.folder, named, initial, nullptr);
    }
    if (tree_.find(tree_.top_identity(top)) == nullptr) {
      tree_.forget_top(top);
    }
  }
}

void site_watch::take_walk(folder_handle start, const tree_place& start_place, bool initial,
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
          const tree_place where{found.parent, std::string(found.name), start_place.top,
                                 found.path};
          taken = take_folder(found.folder, where, initial, seen);
        }
        taken_at_level.resize(found.level + 1);
        taken_at_level[found.level] = taken;
      },
      true);
}

// Returns whether the folder is now known in that place. A folder known in
// another place was moved there, and is taken in afresh with all below it.
bool site_watch::take_folder(const folder_handle& folder, const tree_place& where, bool initial,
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
void site_watch::take_new_folder(const folder_handle& folder, const tree_place& where,
                                 bool initial) {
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
  const tree_place where{parent, name, above_known->top, joined_path(above_known->path, name)};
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

}  // namespace dirbake
