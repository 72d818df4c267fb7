#include "site/watch/watched_tree.h"

#include <algorithm>
#include <utility>
#include "io/descent.h"

namespace dirbake {

std::size_t watched_tree::add_top(const folder_handle& folder, const std::string& path) {
  tops_.push_back({identity_of(folder), path, true});
  return tops_.size() - 1;
}

watched_folder& watched_tree::add(const folder_identity& identity, std::size_t top,
                                  const std::optional<folder_identity>& parent,
                                  const std::string& name, const std::string& path) {
  watched_folder& added = folders_[identity];
  added.identity = identity;
  added.top = top;
  added.parent = parent;
  added.name = name;
  added.path = path;
  if (parent) {
    if (watched_folder* above = find(*parent)) {
      above->children[name] = identity;
    }
  }
  return added;
}

watched_folder* watched_tree::find(const folder_identity& identity) {
  const auto found = folders_.find(identity);
  return found == folders_.end() ? nullptr : &found->second;
}

watched_folder* watched_tree::find_watch(int watch) {
  const auto found = watches_.find(watch);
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

void watched_tree::set_watch(watched_folder& folder, int watch) {
  if (folder.watch >= 0) {
    watches_.erase(folder.watch);
  }
  folder.watch = watch;
  if (watch >= 0) {
    watches_[watch] = folder.identity;
  }
}

void watched_tree::forget_watches() {
  for (auto& each : folders_) {
    each.second.watch = -1;
  }
  watches_.clear();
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
      return {};
    }
    way.push_back(&above->second);
  }
  std::reverse(way.begin(), way.end());
  return way;
}

folder_handle watched_tree::reopen(const folder_identity& identity) const {
  const auto found = folders_.find(identity);
  if (found == folders_.end()) {
    return folder_handle();
  }
  const std::vector<const watched_folder*> way = way_down_to(found->second);
  if (way.empty() || !tops_[way.front()->top].watched) {
    return folder_handle();
  }
  // As a run opens the folders it is given, and from there one step each.
  const named_folder top =
      open_named_folder(tops_[way.front()->top].path, running_user(), &way.front()->identity);
  std::vector<std::string_view> names;
  std::vector<folder_identity> seen;
  for (std::size_t step = 1; step < way.size(); ++step) {
    names.push_back(way[step]->name);
    seen.push_back(way[step]->identity);
  }
  return descend(top.folder, names, seen.data());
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
    if (entry != above->children.end() && entry->second == identity) {
      above->children.erase(entry);
    }
  }
  drop_below(*folder, dropped);
  return dropped;
}

void watched_tree::drop_below(watched_folder& folder, std::vector<watched_folder>& dropped) {
  std::vector<folder_identity> waiting = {folder.identity};
  while (!waiting.empty()) {
    const auto found = folders_.find(waiting.back());
    waiting.pop_back();
    if (found == folders_.end()) {
      continue;
    }
    for (const auto& below : found->second.children) {
      waiting.push_back(below.second);
    }
    if (found->second.watch >= 0) {
      watches_.erase(found->second.watch);
    }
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

std::vector<std::string> watched_tree::names_from_top(const folder_identity& identity) const {
  std::vector<std::string> names;
  const auto found = folders_.find(identity);
  if (found == folders_.end()) {
    return names;
  }
  for (const watched_folder* step : way_down_to(found->second)) {
    names.push_back(step->name);
  }
  return names;
}

// Names compare as the walk sorts them, byte by byte, and a folder's names
// are a beginning of those of every folder below it, so it comes first.
void watched_tree::sort_in_walk_order(std::vector<folder_identity>& folders) const {
  using place = std::pair<std::size_t, std::vector<std::string>>;
  std::vector<std::pair<place, folder_identity>> placed;
  for (const folder_identity& identity : folders) {
    const auto found = folders_.find(identity);
    const std::size_t top = found == folders_.end() ? tops_.size() : found->second.top;
    placed.push_back({{top, names_from_top(identity)}, identity});
  }
  std::sort(placed.begin(), placed.end());
  folders.clear();
  for (const auto& each : placed) {
    folders.push_back(each.second);
  }
}

}  // namespace dirbake
