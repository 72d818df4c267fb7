// A site's folders: a folder and every folder below it that holds a menu,
// in the order they are compiled. Each folder is opened from its parent's
// open descriptor, never by its path, so a folder swapped for a link while
// the walk runs is never entered, nothing outside the tree is ever reached,
// and no depth of folders is too deep for it.
#ifndef DIRBAKE_SITE_RUN_TREE_WALK_H
#define DIRBAKE_SITE_RUN_TREE_WALK_H

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/folder_handle.h"
#include "io/folder_identity.h"
#include "site/run/gophermap_setup.h"
#include "site/trust/file_names.h"

namespace dirbake {

// A folder with a gophermap and no menu is one a server serves as it
// stands.
enum class folder_kind { with_menu, with_gophermap, without_menu, unreadable };

// Where a name lies in the walk's path: its first character, and its length.
using name_span = std::pair<std::size_t, std::size_t>;

// The names of the folders from the top down to a walked folder, the last
// its own: views into the one path the walk builds, valid during the visit,
// so that no folder holds a copy of every name above it.
class walked_names {
 public:
  walked_names(const std::string& path, const std::vector<name_span>& spans)
      : path_(path), spans_(spans) {}

  std::size_t size() const { return spans_.size(); }
  std::string_view operator[](std::size_t index) const {
    return std::string_view(path_).substr(spans_[index].first, spans_[index].second);
  }

 private:
  const std::string& path_;
  const std::vector<name_span>& spans_;
};

// A folder the walk found: open while the visit lasts, where it could be
// opened; `path` is the top's path as given, joined to the names below it.
// What it hands over is valid during the visit only.
struct walked_folder {
  const folder_handle& folder;
  const std::string& path;
  folder_kind kind;
  // The folder itself, where the walk has no more use for it, as it holds
  // no folder: a visitor may take it rather than open the folder again.
  folder_handle* spare = nullptr;
  // 0 for the top, 1 for a folder in it, and so on.
  std::size_t level = 0;
  // Its name in the folder above it; empty for the top.
  std::string_view name;
  // `level` names, from the one below the top down to its own.
  walked_names names;
  // The folder it was found in, as the walk opened it; none for the top.
  std::optional<folder_identity> parent;
  // What its listing said of its menu and its cache.
  listed_files files = {};
  // What its listing showed of its gophermap and its cache.
  gophermap_signs signs;
};

using folder_visitor = std::function<void(const walked_folder& found)>;

// Visits `top` and every folder below it that holds an entry named "menu"
// (one that is not a folder, nor a link to one) or, failing that, one named
// "gophermap", and every folder that cannot be listed: sorted by name, each folder before the ones
// below it. Links to folders are not followed. At most a few dozen folders are held open at once,
// however deep the tree. With `every_folder`, folders without a menu are visited too, as a watch
// that waits for their menus needs.
void walk_folders(folder_handle top, const std::string& top_path, const folder_visitor& visit,
                  bool every_folder = false);

// What a walk gives away, to be walked apart from it: later subfolders of a
// folder it stands in, which it would have walked after all else it has
// left, with what their visits need of the way down to them.
struct walk_piece {
  // The folder they lie in, opened once more for the piece, as it was seen.
  folder_handle folder;
  file_facts facts;
  // Its path, and where its names from the top lie in it.
  std::string path;
  std::vector<name_span> spans;
  // The subfolders' names, the last first.
  std::vector<std::string> names;
};

// The walk of walk_folders, or of a piece one gave away, that can give away
// pieces of itself as it goes: so that several threads walk one tree, and
// what each visits, in order, comes after what the walk it came from still
// visits, and before what that walk gave away earlier.
class folder_walk {
 public:
  folder_walk(folder_handle top, const std::string& top_path, const folder_visitor& visit,
              bool every_folder = false);
  folder_walk(walk_piece piece, const folder_visitor& visit);
  ~folder_walk();
  folder_walk(const folder_walk&) = delete;
  folder_walk& operator=(const folder_walk&) = delete;

  // Walks to the end; `between`, where given, is called before each step,
  // where the walk may give a piece away.
  void run(const std::function<void()>& between = {});
  // Gives away the later subfolders of the highest folder it stands in that
  // has some left: all of them where it has more to walk below, half
  // otherwise. False where it has too little left to share.
  bool give_away(walk_piece& piece);

 private:
  class steps;
  std::unique_ptr<steps> steps_;
  folder_handle top_;
  bool from_top_ = false;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_TREE_WALK_H
