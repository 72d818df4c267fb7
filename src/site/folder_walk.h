// A site's folders: a folder and every folder below it, in the order they
// are compiled, as a tree of folders each with its own menu is.
#ifndef DIRBAKE_SITE_FOLDER_WALK_H
#define DIRBAKE_SITE_FOLDER_WALK_H

#include <functional>
#include <string>

namespace dirbake {

enum class folder_kind { with_menu, unreadable };

// Calls `visit` for `top` and for every folder below it that holds a file
// named "menu", and for every folder that cannot be listed: sorted by name,
// each folder before the ones below it. Symbolic links to folders are not
// followed, so a link can neither lead out of the tree nor round in a loop.
void walk_folders(const std::string& top,
                  const std::function<void(const std::string& folder, folder_kind kind)>& visit);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_FOLDER_WALK_H
