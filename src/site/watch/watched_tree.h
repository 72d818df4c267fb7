// The folders a watch keeps compiled, as a tree below the folders that were
// named. No folder is held open, so that a site of ten thousand folders
// needs no more descriptors than a small one, and so that the system tells
// at once of a folder removed: each is known by its device and inode and
// by its name in its parent, and opened again from its named folder down,
// name by name, each step checked to be the folder that was there before.
// A folder moved elsewhere is never reached where it went, and a named
// folder that is not the one first found there is watched no more.
#ifndef DIRBAKE_SITE_WATCH_WATCHED_TREE_H
#define DIRBAKE_SITE_WATCH_WATCHED_TREE_H

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "io/folder_handle.h"
#include "io/folder_identity.h"
#include "site/watch/watch_polling.h"

namespace dirbake {

struct watched_folder {
  folder_identity identity;
  // None for a named folder.
  std::optional<folder_identity> parent;
  // Its name in its parent; empty for a named folder.
  std::string name;
  // As its lines show it: the named folder's path as given, joined to the
  // names below it.
  std::string path;
  std::size_t top = 0;
  // The notifier's watch, or -1.
  int watch = -1;
  seen_menu menu;
  // The menu as its last compile found it; none for a folder that came
  // into the tree since.
  std::optional<seen_menu> compiled_menu;
  std::map<std::string, folder_identity> children;

  // Found below a named folder, as a walk finds it.
  bool walked() const { return parent.has_value(); }
};

class watched_tree {
 public:
  // A named folder, as opened from `path`; its number among them.
  std::size_t add_top(const folder_handle& folder, const std::string& path);
  // Takes in a folder: a named one where `parent` is none, otherwise the
  // entry `name` of `parent`, which must be known.
  watched_folder& add(const folder_identity& identity, std::size_t top,
                      const std::optional<folder_identity>& parent, const std::string& name,
                      const std::string& path);

  watched_folder* find(const folder_identity& identity);
  watched_folder* find_watch(int watch);
  watched_folder* child(const folder_identity& parent, const std::string& name);
  void set_watch(watched_folder& folder, int watch);
  // Every folder's watch is forgotten, as when the notifier stopped.
  void forget_watches();

  // Opens the folder again, a new descriptor of its own; not open where the
  // folder is not where it was.
  folder_handle reopen(const folder_identity& identity) const;
  // The named folder is watched no more; what was taken in below it stays
  // until it is dropped.
  void forget_top(std::size_t top) { tops_[top].watched = false; }
  const std::string& top_path(std::size_t top) const { return tops_[top].path; }
  const folder_identity& top_identity(std::size_t top) const { return tops_[top].identity; }
  std::size_t top_count() const { return tops_.size(); }
  bool top_is_watched(std::size_t top) const { return tops_[top].watched; }
  bool has_tops() const;

  // Takes out the folder and every folder below it, and returns them, so
  // that their watches can be ended; a named folder is watched no more.
  std::vector<watched_folder> drop(const folder_identity& identity);

  // Every folder known, in no particular order.
  std::vector<folder_identity> all() const;
  // Sorts folders as a walk finds them: the named folders in the order
  // given, and below each, every folder before those below it, by name.
  void sort_in_walk_order(std::vector<folder_identity>& folders) const;

 private:
  struct top_entry {
    folder_identity identity;
    std::string path;
    bool watched = true;
  };

  std::vector<const watched_folder*> way_down_to(const watched_folder& folder) const;
  std::vector<std::string> names_from_top(const folder_identity& identity) const;
  void drop_below(watched_folder& folder, std::vector<watched_folder>& dropped);

  std::vector<top_entry> tops_;
  std::map<folder_identity, watched_folder> folders_;
  std::map<int, folder_identity> watches_;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_WATCH_WATCHED_TREE_H
