// The marks of a run's folders, under one lock.
#include "site/run/site_folders.h"

namespace dirbake {

bool site_folders::first_visit(const file_facts& folder, visit found) {
  const std::lock_guard<std::mutex> lock(mutex_);
  marks& folder_marks = folders_[identity_of(folder)];
  if (folder_marks.visited) {
    return false;
  }
  folder_marks.visited = true;
  folder_marks.top = found.top;
  if (found.needs_a_link) {
    needing_a_link_.emplace_back(identity_of(folder), std::move(found.path));
  }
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

std::size_t site_folders::top_of(const file_facts& folder) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = folders_.find(identity_of(folder));
  return found == folders_.end() ? 0 : found->second.top;
}

std::vector<std::string> site_folders::unlinked() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> paths;
  for (const auto& [folder, path] : needing_a_link_) {
    const marks& folder_marks = folders_.at(folder);
    if (folder_marks.menu_read && !folder_marks.linked) {
      paths.push_back(path);
    }
  }
  return paths;
}

}  // namespace dirbake
