/*
 * Keeps the folders in one map by identity and links them by identity too, each to its parent and
 * by name to its children. The index of watches and the set of folders without one are changed
 * along with that map, so a new way of adding, watching or dropping a folder must keep all three
 * in step. Sorting marks the ways up from the folders asked for and walks only those. The opener
 * climbs by parent to a folder it already has on its way, then opens downwards by name, checking
 * each identity; it holds references into the tree's records only within a call.
 */
#include "site/watch/watched_tree.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "io/descent.h"
#include "io/path_text.h"

namespace dirbake {

namespace {

// Folders held open along the way down, at most; the named folder stays
// open, and so do the deepest ones, where the next folder is likely to be.
constexpr std::size_t open_steps_kept = 32;

}  // namespace

std::size_t watched_tree::add_top(const folder_handle& folder, const std::string& path) {
  tops_.push_back({identity_of(folder), path, true});
  return tops_.size() - 1;
}

watched_folder& watched_tree::add(const folder_identity& identity, std::size_t top,
                                  const std::optional<folder_identity>& parent,
                                  const std::string& name) {
  // A folder already known is not made afresh: it keeps its watch, menu and children, and only its
  // place and name are set anew.
  watched_folder& added = folders_[identity];
  added.identity = identity;
  added.top = top;
  added.parent = parent;
  added.name = name;
  note_watch(added);
  if (parent) {
    if (watched_folder* above = find(*parent)) {
      above->children[name] = identity;
    }
  }
  ++changes_;
  return added;
}

watched_folder* watched_tree::find(const folder_identity& identity) {
  const auto found = folders_.find(identity);
  return found == folders_.end() ? nullptr : &found->second;
}

const watched_folder* watched_tree::find(const folder_identity& identity) const {
  const auto found = folders_.find(identity);
  return found == folders_.end() ? nullptr : &found->second;
}

watched_folder* watched_tree::find_watch(int watch) {
  const auto found = watches_.find(watch);
  // The index leads to an identity, not to a record, so the folder is looked up again.
  return found == watches_.end() ? nullptr : find(found->second);
}

watched_folder* watched_tree::child(const folder_identity& parent, const std::string& name) {
  watched_folder* above = find(parent);
  if (above == nullptr) {
    return nullptr;
  }
  const auto found = above->children.find(name);
  return found == above->children.end() ? nullptr : find(found->second);
}

void watched_tree::note_watch(const watched_folder& folder) {
  if (folder.watched()) {
    unwatched_.erase(folder.identity);
  } else {
    unwatched_.insert(folder.identity);
  }
}

void watched_tree::set_watch(watched_folder& folder, int watch) {
  // The old number goes first, so that a change still told under it finds no folder. Setting the
  // same number again works too, as it is put back below.
  if (folder.watch >= 0) {
    watches_.erase(folder.watch);
  }
  folder.watch = watch;
  if (watch >= 0) {
    watches_[watch] = folder.identity;
  }
  note_watch(folder);
  ++changes_;
}

void watched_tree::forget_watches() {
  for (auto& each : folders_) {
    each.second.watch = -1;
    unwatched_.insert(each.first);
  }
  watches_.clear();
  ++changes_;
}

bool watched_tree::has_tops() const {
  return std::any_of(tops_.begin(), tops_.end(), [](const top_entry& top) { return top.watched; });
}

// From the named folder down to `folder`; empty where a folder on the way
// is not known.
std::vector<const watched_folder*> watched_tree::way_down_to(const watched_folder& folder) const {
  std::vector<const watched_folder*> way = {&folder};
  while (way.back()->parent) {
    const auto above = folders_.find(*way.back()->parent);
    if (above == folders_.end()) {
      // An empty way can only mean a broken one, since a complete way holds at least the folder
      // itself.
      return {};
    }
    way.push_back(&above->second);
  }
  std::reverse(way.begin(), way.end());
  return way;
}

std::string watched_tree::path_of(const folder_identity& identity) const {
  const watched_folder* folder = find(identity);
  if (folder == nullptr) {
    return "";
  }
  const std::vector<const watched_folder*> way = way_down_to(*folder);
  if (way.empty()) {
    return "";
  }
  // The named folder's own name is empty, so its path comes from the list of tops and joining
  // starts at step 1.
  std::string path = tops_[way.front()->top].path;
  for (std::size_t step = 1; step < way.size(); ++step) {
    append_path_name(path, way[step]->name);
  }
  return path;
}

folder_handle watched_tree::reopen(const folder_identity& identity) const {
  folder_opener opener(*this);
  const folder_handle& reached = opener.reach(identity);
  // The opener closes its handles when this returns, so the caller gets a duplicate of its own.
  return reached.is_open() ? reached.duplicate() : folder_handle();
}

std::vector<watched_folder> watched_tree::drop(const folder_identity& identity) {
  std::vector<watched_folder> dropped;
  watched_folder* folder = find(identity);
  if (folder == nullptr) {
    return dropped;
  }
  if (!folder->parent) {
    forget_top(folder->top);
  } else if (watched_folder* above = find(*folder->parent)) {
    const auto entry = above->children.find(folder->name);
    // The name may by now belong to another folder that took this one's place; that entry must
    // stay.
    if (entry != above->children.end() && entry->second == identity) {
      above->children.erase(entry);
    }
  }
  // The record is moved out and erased here: neither the pointer nor an identity that the caller
  // passed from inside the record may be used afterwards.
  drop_below(*folder, dropped);
  ++changes_;
  return dropped;
}

void watched_tree::drop_below(watched_folder& folder, std::vector<watched_folder>& dropped) {
  // A list of folders still to do stands in for recursion, so a deep tree does not use up the
  // stack. Each folder lands in the result before those below it.
  std::vector<folder_identity> waiting = {folder.identity};
  while (!waiting.empty()) {
    const auto found = folders_.find(waiting.back());
    waiting.pop_back();
    if (found == folders_.end()) {
      continue;
    }
    // The children are read before the record is moved out, which would empty them.
    for (const auto& below : found->second.children) {
      waiting.push_back(below.second);
    }
    if (found->second.watch >= 0) {
      watches_.erase(found->second.watch);
    }
    unwatched_.erase(found->first);
    dropped.push_back(std::move(found->second));
    folders_.erase(found);
  }
}

std::vector<folder_identity> watched_tree::all() const {
  std::vector<folder_identity> identities;
  for (const auto& each : folders_) {
    identities.push_back(each.first);
  }
  return identities;
}

// The folders asked for are marked with every folder on their way down,
// and that smaller tree is gone through as a walk goes, each folder before
// those below it and those in one folder by name, byte by byte: no name is
// copied, however deep the folders lie.
void watched_tree::sort_in_walk_order(std::vector<folder_identity>& folders) const {
  // Counts how often each folder was asked for, so that one given twice comes out twice, side by
  // side.
  std::map<const watched_folder*, std::size_t> asked;
  std::set<const watched_folder*> marked;
  std::map<const watched_folder*, std::vector<const watched_folder*>> marked_below;
  std::vector<const watched_folder*> tops;
  std::vector<folder_identity> unknown;
  for (const folder_identity& identity : folders) {
    const watched_folder* folder = find(identity);
    if (folder == nullptr) {
      unknown.push_back(identity);
      continue;
    }
    if (asked[folder]++ > 0) {
      continue;
    }
    // Up to the first folder marked before, or the named folder.
    for (const watched_folder* step = folder;;) {
      // After a/x, the climb from a/y puts y below a and stops there, as a is marked. Each marked
      // folder is thus linked to its parent once.
      if (!marked.insert(step).second) {
        break;
      }
      const watched_folder* above = step->parent ? find(*step->parent) : nullptr;
      if (above == nullptr) {
        tops.push_back(step);
        break;
      }
      marked_below[above].push_back(step);
      step = above;
    }
  }
  // A folder whose way up is broken comes after the named folders.
  std::stable_sort(tops.begin(), tops.end(), [](const watched_folder* a, const watched_folder* b) {
    // False sorts before true, so a named folder with number 1 comes before a broken way with
    // number 0.
    return std::make_pair(a->parent.has_value(), a->top) <
           std::make_pair(b->parent.has_value(), b->top);
  });
  folders.clear();
  // Folders are taken from the back, so the tops go in reversed.
  std::vector<const watched_folder*> waiting(tops.rbegin(), tops.rend());
  while (!waiting.empty()) {
    const watched_folder* folder = waiting.back();
    waiting.pop_back();
    const auto count = asked.find(folder);
    if (count != asked.end()) {
      folders.insert(folders.end(), count->second, folder->identity);
    }
    std::vector<const watched_folder*>& below = marked_below[folder];
    // Sorted backwards for the same reason: of a and b, b is stacked first, and a comes out with
    // all below it before b does.
    std::sort(below.begin(), below.end(),
              [](const watched_folder* a, const watched_folder* b) { return a->name > b->name; });
    waiting.insert(waiting.end(), below.begin(), below.end());
  }
  // With no place in the tree to go by, these are ordered by identity, which keeps the result the
  // same from call to call.
  std::sort(unknown.begin(), unknown.end());
  folders.insert(folders.end(), unknown.begin(), unknown.end());
}

// With top, a and b on the way and c wanted below a, the climb collects c and finds a at index 1;
// b is then let go and c opened from a. After a failure the steps already opened stay on the way
// for the next call.
const folder_handle& folder_opener::reach(const folder_identity& identity) {
  const watched_folder* wanted = tree_.find(identity);
  if (wanted == nullptr || !tree_.top_is_watched(wanted->top)) {
    return none_;
  }
  // The folders from the one wanted up to the nearest one on the way.
  std::vector<const watched_folder*> climbed;
  std::optional<std::size_t> found;
  for (const watched_folder* folder = wanted;;) {
    const auto on_way = index_on_way_.find(folder->identity);
    if (on_way != index_on_way_.end()) {
      found = on_way->second;
      break;
    }
    climbed.push_back(folder);
    if (!folder->parent) {
      break;
    }
    folder = tree_.find(*folder->parent);
    if (folder == nullptr) {
      return none_;
    }
  }
  if (!found) {
    // As a run opens the folders it is given, and from there one step each.
    const watched_folder* top = climbed.back();
    climbed.pop_back();
    shorten_way(0);
    named_folder opened =
        open_named_folder(tree_.top_path(top->top), running_user(), &top->identity);
    if (!opened.folder.is_open()) {
      return none_;
    }
    add_step(top->identity, std::move(opened.folder));
  } else {
    shorten_way(*found + 1);
    if (!open_step(*found)) {
      // The step that could not be opened leaves the way, while those above it stay usable.
      shorten_way(*found);
      return none_;
    }
  }
  // The climb went from the deepest folder up, so it is gone through backwards to open each from
  // its parent.
  for (auto down = climbed.rbegin(); down != climbed.rend(); ++down) {
    folder_handle next = descend(way_.back().folder, {(*down)->name}, &(*down)->identity);
    if (!next.is_open()) {
      return none_;
    }
    add_step((*down)->identity, std::move(next));
  }
  return way_.back().folder;
}

void folder_opener::close() {
  shorten_way(0);
}

void folder_opener::add_step(const folder_identity& identity, folder_handle folder) {
  // The index is the length before the step is added, so the order of these two lines matters.
  index_on_way_[identity] = way_.size();
  way_.push_back({identity, std::move(folder)});
  keep_few_open();
}

void folder_opener::shorten_way(std::size_t length) {
  while (way_.size() > length) {
    index_on_way_.erase(way_.back().identity);
    way_.pop_back();
  }
}

// A step closed on the way is opened again from the nearest one above it
// still open, each step checked.
bool folder_opener::open_step(std::size_t index) {
  if (way_[index].folder.is_open()) {
    return true;
  }
  // The search ends at step 0 at the latest, which is the named folder and is never closed while
  // it is on the way.
  std::size_t open = index;
  while (open > 0 && !way_[open].folder.is_open()) {
    --open;
  }
  std::vector<std::string_view> names;
  std::vector<folder_identity> seen;
  for (std::size_t below = open + 1; below <= index; ++below) {
    const watched_folder* folder = tree_.find(way_[below].identity);
    if (folder == nullptr) {
      return false;
    }
    names.push_back(folder->name);
    seen.push_back(folder->identity);
  }
  // Only the wanted step is opened for keeping: with 0 open and 1 to 5 closed, asking for 5 goes
  // down five names from 0 and leaves 1 to 4 closed.
  way_[index].folder = descend(way_[open].folder, names, seen.data());
  return way_[index].folder.is_open();
}

// Closes from just below the named folder downwards: a way of 40 steps built one by one keeps step
// 0 and steps 9 to 39 open, 32 in all. The newest step, which reach returns, is therefore still
// open.
void folder_opener::keep_few_open() {
  std::size_t open = 0;
  for (const step& each : way_) {
    open += each.folder.is_open() ? 1 : 0;
  }
  for (std::size_t index = 1; open > open_steps_kept && index < way_.size(); ++index) {
    if (way_[index].folder.is_open()) {
      way_[index].folder = folder_handle();
      --open;
    }
  }
}

}  // namespace dirbake
