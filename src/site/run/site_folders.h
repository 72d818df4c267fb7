// The folders of a run, each known by its device and inode: those the walk
// found, each with the first place in the walk's order it was found at,
// and those a menu's link leads to, so that a folder is worked on once
// however often it is reached, at the place a walk on one thread would
// have worked on it, and a folder with a menu that no menu links to can be
// told once every menu is read. Shared by the threads that walk the site
// and those that check its menus. Each folder holds its path as its
// parent's and its own name, so that the marks grow with the folders, not
// with their depth.
#ifndef DIRBAKE_SITE_RUN_SITE_FOLDERS_H
#define DIRBAKE_SITE_RUN_SITE_FOLDERS_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "io/folder_handle.h"
#include "io/folder_identity.h"
#include "site/run/folder_path.h"
#include "site/run/parallel_walk.h"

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

  // Whether `first` comes before `second` in the order of the reports.
  using order = std::function<bool(const visit_place& first, const visit_place& second)>;

  // What a visit is to do: work on the folder, or pass it over. A visit
  // that works on it holds it until `done`; its report stands only while
  // the claim still holds its visit, as a visit earlier in the order, made
  // later by another thread, takes the folder over.
  struct claim {
    bool work = false;
    const std::atomic<std::uint64_t>* holder = nullptr;
    std::uint64_t visit = 0;
  };

  // The run's order of visits, where folders are walked on several
  // threads; without one, visits come in the order they are made.
  explicit site_folders(order ordering = {}) : order_(std::move(ordering)) {}

  // Whether this is the first time the run comes to `folder`; the first
  // visit is remembered. For folders named, and for a walk on one thread,
  // in the order they come.
  bool first_visit(const file_facts& folder, visit found);
  // The same for a walk's visit at `place`: the visit first in the order
  // works on the folder, whichever thread comes first; a later one that
  // came first is waited for and then taken over.
  claim claim_visit(const file_facts& folder, const visit_place& place, visit found);
  // The visit that worked on it is done.
  void done(const file_facts& folder);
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
    // A visit works on it.
    bool working = false;
    std::atomic<std::uint64_t> holder{0};
    // Where a walk on several threads visited it, where one did.
    bool walked_on_threads = false;
    visit_place place;
    visit first;
  };

  order order_;
  mutable std::mutex mutex_;
  std::condition_variable finished_;
  std::map<folder_identity, marks> folders_;
  std::uint64_t visits_ = 0;
  // Only folders that need a link, which hold their paths in their marks.
  std::vector<folder_identity> needing_a_link_;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_SITE_FOLDERS_H
