// The folders a watch keeps compiled, as a tree below the folders that were
// named. No folder is held open between the watch's pieces of work, so that
// a site of ten thousand folders needs no more descriptors than a small
// one, and so that the system tells at once of a folder removed: each is
// known by its device and inode and by its name in its parent, and opened
// again from the nearest folder still open, name by name, each step
// checked to be the folder that was there before. A folder moved elsewhere
// is never reached where it went, and a named folder that is not the one
// first found there is watched no more.
//
// Each folder keeps its own name only, so that the memory of the tree
// grows with its folders and not with their depth: a path is built only
// where a line prints it.
#ifndef DIRBAKE_SITE_WATCH_WATCHED_TREE_H
#define DIRBAKE_SITE_WATCH_WATCHED_TREE_H

#include <cstddef>
#include <map>
#include <optional>
#include <set>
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
  std::size_t top = 0;
  // The notifier's watch, or -1 for a folder that is looked at instead.
  int watch = -1;
  seen_menu menu;
  // The menu as its last compile found it; none for a folder that came
  // into the tree since.
  std::optional<seen_menu> compiled_menu;
  // When it is looked at rather than watched: its subfolders as last
  // listed, and when that was.
  listed_time listed;
  std::map<std::string, folder_identity> children;

  // Found below a named folder, as a walk finds it.
  bool walked() const { return parent.has_value(); }
  bool watched() const { return watch >= 0; }
};

class watched_tree {
 public:
  // A named folder, as opened from `path`; its number among them.
  std::size_t add_top(const folder_handle& folder, const std::string& path);
  // Takes in a folder: a named one where `parent` is none, otherwise the
  // entry `name` of `parent`, which must be known.
  watched_folder& add(const folder_identity& identity, std::size_t top,
                      const std::optional<folder_identity>& parent, const std::string& name);

  watched_folder* find(const folder_identity& identity);
  const watched_folder* find(const folder_identity& identity) const;
  watched_folder* find_watch(int watch);
  watched_folder* child(const folder_identity& parent, const std::string& name);
  void set_watch(watched_folder& folder, int watch);
  // Every folder's watch is forgotten, as when the notifier stopped.
  void forget_watches();
  std::size_t watch_count() const { return watches_.size(); }
  std::size_t size() const { return folders_.size(); }
  // The folders without a watch, in no particular order.
  const std::set<folder_identity>& unwatched() const { return unwatched_; }
  // Counts every folder taken in, let go, watched or no longer watched, so
  // that what was worked out from the tree can tell it is still right.
  unsigned long long changes() const { return changes_; }

  // As its lines show it: the named folder's path as given, joined to the
  // names below it.
  std::string path_of(const folder_identity& identity) const;

  // Opens the folder again from its named folder down, a new descriptor of
  // its own; not open where the folder is not where it was.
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
  // Folders not known come last.
  void sort_in_walk_order(std::vector<folder_identity>& folders) const;

 private:
  friend class folder_opener;

  struct top_entry {
    folder_identity identity;
    std::string path;
    bool watched = true;
  };

  std::vector<const watched_folder*> way_down_to(const watched_folder& folder) const;
  void drop_below(watched_folder& folder, std::vector<watched_folder>& dropped);
  void note_watch(const watched_folder& folder);

  std::vector<top_entry> tops_;
  std::map<folder_identity, watched_folder> folders_;
  std::map<int, folder_identity> watches_;
  std::set<folder_identity> unwatched_;
  unsigned long long changes_ = 0;
};

// The folders of a tree opened again for one stretch of the watch's work,
// each from the nearest folder still open: gone through in walk order,
// each folder is opened once, however deep it lies. At most a few dozen
// are held open, and none once the opener goes or is closed.
class folder_opener {
 public:
  explicit folder_opener(const watched_tree& tree) : tree_(tree) {}

  // The folder, open, valid until the next call; not open where it is not
  // where it was, or a folder on the way is not.
  const folder_handle& reach(const folder_identity& identity);
  // Lets go of every folder held open.
  void close();

 private:
  struct step {
    folder_identity identity;
    folder_handle folder;
  };

  bool open_step(std::size_t index);
  void add_step(const folder_identity& identity, folder_handle folder);
  void shorten_way(std::size_t length);
  void keep_few_open();

  const watched_tree& tree_;
  // From a named folder down to the folder reached last; the folders on
  // the way may be closed, to be opened again from above when needed.
  std::vector<step> way_;
  std::map<folder_identity, std::size_t> index_on_way_;
  folder_handle none_;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_WATCH_WATCHED_TREE_H
