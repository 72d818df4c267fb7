// The folders of a run, each known by its device and inode: those the walk
// found, in the order it found them, and those a menu's link leads to, so
// that a folder is worked on once however often it is reached, and a folder
// with a menu that no menu links to can be told once every menu is read.
// Shared by the walk and by the threads that check the menus. Each folder
// holds its path as its parent's and its own name, so that the marks grow
// with the folders, not with their depth.
#ifndef DIRBAKE_SITE_RUN_SITE_FOLDERS_H
#define DIRBAKE_SITE_RUN_SITE_FOLDERS_H

#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

#include "io/folder_handle.h"
#include "io/folder_identity.h"
#include "site/run/folder_path.h"

namespace dirbake {

class site_folders {
 public:
  // How the walk came to a folder.
  struct visit {
    // Its path as the run prints it, where the run follows links.
    folder_path path;
    // The number of the top it was found below.
    std::size_t top = 0;
    // It is to be reported where no menu links to it: not a top itself.
    bool needs_a_link = false;
    // Others may enter every folder from the top down to it.
    bool reached_by_readers = false;
    // It is, or lies below, a user's own folder: its "/" selectors lead to
    // the server's top, and its top is that of its walk all the same.
    bool in_users_folder = false;
  };

  // Whether this is the first time the run comes to `folder`; the first
  // visit is remembered.
  bool first_visit(const file_facts& folder, visit found);
  // A menu's link leads to `folder`.
  void mark_linked(const folder_identity& folder);
  // The menu of `folder` was read, so its links are known.
  void mark_menu_read(const file_facts& folder);
  // How the walk first came to `folder`; an empty visit where it did not.
  visit first_visit_of(const file_facts& folder) const;
  // The paths of the folders whose menus were read, that need a link and
  // have none, in the order the walk found them.
  std::vector<folder_path> unlinked() const;

 private:
  struct marks {
    bool visited = false;
    bool linked = false;
    bool menu_read = false;
    visit first;
  };

  mutable std::mutex mutex_;
  std::map<folder_identity, marks> folders_;
  // Only folders that need a link, which hold their paths in their marks.
  std::vector<folder_identity> needing_a_link_;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_SITE_FOLDERS_H
