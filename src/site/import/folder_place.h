// Where a folder stands in the site a server serves, and so the selector
// its map's relative selectors go after: below the server's top, or in a
// user's own folder, served as /~USER/.
#ifndef DIRBAKE_SITE_IMPORT_FOLDER_PLACE_H
#define DIRBAKE_SITE_IMPORT_FOLDER_PLACE_H

#include <cstddef>
#include <map>
#include <string>
#include <utility>

#include "io/folder_handle.h"
#include "site/trust/user_folders.h"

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
  folder_place place_of(const folder_handle& folder, const std::string& path);
  // The place of `folder`, the entry `name` of a folder at `parent`.
  folder_place place_below(const folder_place& parent, const folder_handle& folder,
                           const std::string& name);

 private:
  // What the account of an owner has as its folder: the folder, where the
  // rule reaches it, or, where it refuses the way, what the way leads to.
  struct owners_folder {
    bool has_account = false;
    account user;
    file_facts folder;
    std::string refusal;
  };
  enum class standing : unsigned char { none, users, refused };
  struct users_match {
    standing is = standing::none;
    owners_folder owner;
  };
  // Whether `folder` is its owner's HOME/NAME, by the rule, or would be by a
  // way the rule refuses.
  users_match match_users(const folder_handle& folder);
  folder_place refused_place(const owners_folder& owner) const;

  std::string user_folders_;
  // Each owner's looked up once; a run meets few owners, and no more than
  // a bound are kept.
  std::map<unsigned, owners_folder> owners_;
  folder_handle root_;
  std::string root_name_;
  std::string root_path_;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_IMPORT_FOLDER_PLACE_H
