// The marks of a run's folders, under one lock.
#include "site/run/site_folders.h"

#include <utility>

namespace dirbake {

bool site_folders::first_visit(const file_facts& folder, visit found) {
  const std::lock_guard<std::mutex> lock(mutex_);
  marks& folder_marks = folders_[identity_of(folder)];
  if (folder_marks.visited) {
    return false;
  }
  folder_marks.visited = true;
  if (found.needs_a_link) {
    needing_a_link_.push_back(identity_of(folder));
  }
  folder_marks.first = std::move(found);
  return true;
}

// Two visits of one folder in one walk come only through a bind mount, or
// from two tops of which one holds the other, as `-r site site/sub` does.
// Walked on one thread, the first in the order works on it; walked on
// several, the later one may come first, and is then taken over once it is
// done, its report dropped: the folder is worked on again, as on one
// thread, where it belongs in the order.
site_folders::claim site_folders::claim_visit(const file_facts& folder, const visit_place& place,
                                              visit found) {
  std::unique_lock<std::mutex> lock(mutex_);
  marks& folder_marks = folders_[identity_of(folder)];
  if (folder_marks.visited) {
    const bool earlier =
        order_ && folder_marks.walked_on_threads && order_(place, folder_marks.place);
    if (!earlier) {
      return {};
    }
    finished_.wait(lock, [&folder_marks] { return !folder_marks.working; });
  }
  folder_marks.visited = true;
  folder_marks.working = true;
  folder_marks.walked_on_threads = true;
  folder_marks.place = place;
  folder_marks.first = std::move(found);
  const std::uint64_t visit_number = ++visits_;
  folder_marks.holder.store(visit_number);
  return {true, &folder_marks.holder, visit_number};
}

void site_folders::done(const file_facts& folder) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    folders_[identity_of(folder)].working = false;
  }
  finished_.notify_all();
}

void site_folders::mark_linked(const folder_identity& folder) {
  const std::lock_guard<std::mutex> lock(mutex_);
  folders_[folder].linked = true;
}

void site_folders::mark_menu_read(const file_facts& folder) {
  const std::lock_guard<std::mutex> lock(mutex_);
  folders_[identity_of(folder)].menu_read = true;
}

site_folders::visit site_folders::first_visit_of(const file_facts& folder) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = folders_.find(identity_of(folder));
  return found == folders_.end() ? visit() : found->second.first;
}

std::vector<folder_path> site_folders::unlinked() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<folder_path> paths;
  for (const folder_identity& folder : needing_a_link_) {
    const marks& folder_marks = folders_.at(folder);
    if (folder_marks.menu_read && !folder_marks.linked) {
      paths.push_back(folder_marks.first.path);
    }
  }
  return paths;
}

}  // namespace dirbake
