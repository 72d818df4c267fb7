// Where a folder stands in the site a server serves, and so the selector
// its map's relative selectors go after: below the server's top, or in a
// user's own folder, served as /~USER/.
#ifndef DIRBAKE_SITE_IMPORT_FOLDER_PLACE_H
#define DIRBAKE_SITE_IMPORT_FOLDER_PLACE_H

#include <cstddef>
#include <string>

#include "io/folder_handle.h"

namespace dirbake {

struct folder_place {
  bool found = false;
  // Why not, where it is not.
  std::string failure;
  // The folder's own selector, ending in "/".
  std::string selector = "/";
  // The top's path, from the root of the file system, as a map's include
  // of an absolute path names it; empty where it is not known.
  std::string top_path;
  // How many folders the folder lies below the top.
  std::size_t depth = 0;
};

// A path made absolute from the current folder, and its "." and ".."
// taken away as text; empty where that cannot be done.
std::string absolute_path(const std::string& path);

// The places of the folders of one run: the server's top, where one is
// named, and the name of the users' own folders in their homes, where one
// is given.
class site_places {
 public:
  // `user_folders` is empty where no user has a folder of their own.
  explicit site_places(std::string user_folders) : user_folders_(std::move(user_folders)) {}

  // Takes `root`, opened, as the server's top, which `root_path` names.
  void set_root(folder_handle root, const std::string& root_path);

  // The place of a folder named at `path`: up from it to the top, or to a
  // user's folder, whichever comes first; with neither asked for, the
  // folder is the top.
  folder_place place_of(const folder_handle& folder, const std::string& path) const;
  // The place of `folder`, the entry `name` of a folder at `parent`.
  folder_place place_below(const folder_place& parent, const folder_handle& folder,
                           const std::string& name) const;

 private:
  std::string user_folders_;
  folder_handle root_;
  std::string root_name_;
  std::string root_path_;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_IMPORT_FOLDER_PLACE_H
