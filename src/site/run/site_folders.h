// The folders of a run, each known by its device and inode: those the walk
// found, in the order it found them, and those a menu's link leads to, so
// that a folder is worked on once however often it is reached, and a folder
// with a menu that no menu links to can be told once every menu is read.
// Shared by the walk and by the threads that check the menus.
#ifndef DIRBAKE_SITE_RUN_SITE_FOLDERS_H
#define DIRBAKE_SITE_RUN_SITE_FOLDERS_H

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "io/folder_handle.h"
#include "io/folder_identity.h"

namespace dirbake {

class site_folders {
 public:
  // How the walk came to a folder.
  struct visit {
    // Its path as the run prints it.
    std::string path;
    // The number of the top it was found below.
    std::size_t top = 0;
    // It is to be reported where no menu links to it: not a top itself.
    bool needs_a_link = false;
  };

  // Whether this is the first time the run comes to `folder`; the first
  // visit is remembered.
  bool first_visit(const file_facts& folder, visit found);
  // A menu's link leads to `folder`.
  void mark_linked(const folder_identity& folder);
  // The menu of `folder` was read, so its links are known.
  void mark_menu_read(const file_facts& folder);
  // The top below which the walk found `folder`.
  std::size_t top_of(const file_facts& folder) const;
  // The paths of the folders whose menus were read, that need a link and
  // have none, in the order the walk found them.
  std::vector<std::string> unlinked() const;

 private:
  struct marks {
    bool visited = false;
    bool linked = false;
    bool menu_read = false;
    std::size_t top = 0;
  };

  mutable std::mutex mutex_;
  std::map<folder_identity, marks> folders_;
  // Held only for folders that need a link, and only while links are
  // followed, so that a compile keeps no paths.
  std::vector<std::pair<folder_identity, std::string>> needing_a_link_;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_SITE_FOLDERS_H
