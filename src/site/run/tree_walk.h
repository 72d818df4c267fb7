// A site's folders: a folder and every folder below it that holds a menu,
// in the order they are compiled. Each folder is opened from its parent's
// open descriptor, never by its path, so a folder swapped for a link while
// the walk runs is never entered, nothing outside the tree is ever reached,
// and no depth of folders is too deep for it.
#ifndef DIRBAKE_SITE_RUN_TREE_WALK_H
#define DIRBAKE_SITE_RUN_TREE_WALK_H

#include <functional>
#include <string>

#include "io/folder_handle.h"

namespace dirbake {

enum class folder_kind { with_menu, without_menu, unreadable };

// A folder the walk found: open while the visit lasts, where it could be
// opened; `path` is the top's path as given, joined to the names below it.
struct walked_folder {
  const folder_handle& folder;
  const std::string& path;
  folder_kind kind;
  // The folder itself, where the walk has no more use for it, as it holds
  // no folder: a visitor may take it rather than open the folder again.
  folder_handle* spare = nullptr;
};

using folder_visitor = std::function<void(const walked_folder& found)>;

// Visits `top` and every folder below it that holds an entry named "menu"
// (one that is not a folder, nor a link to one), and every folder that
// cannot be listed: sorted by name, each folder before the ones below it.
// Links to folders are not followed. At most a few dozen folders are held
// open at once, however deep the tree. With `every_folder`, folders without
// a menu are visited too, as a watch that waits for their menus needs.
void walk_folders(folder_handle top, const std::string& top_path, const folder_visitor& visit,
                  bool every_folder = false);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_TREE_WALK_H
