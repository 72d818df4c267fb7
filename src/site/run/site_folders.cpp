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
