// A table of folders, each its parent's number and its own name, let go of
// from its end as the walk leaves folders it keeps nothing of.
#include "site/run/folder_path.h"

#include "io/path_text.h"

namespace dirbake {

std::string folder_path::text() const {
  return table_ == nullptr ? std::string() : table_->text(number_);
}

folder_path folder_paths::added(std::size_t parent, std::string_view name, bool top) {
  entry added;
  added.parent = top ? entries_.size() : parent;
  added.name_start = names_.size();
  added.name_length = name.size();
  names_ += name;
  entries_.push_back(added);
  return folder_path(*this, entries_.size() - 1);
}

void folder_paths::let_go_of_the_last_after(std::size_t count) {
  while (entries_.size() > count && !entries_.back().kept) {
    names_.resize(entries_.back().name_start);
    entries_.pop_back();
  }
}

std::size_t folder_paths::size() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

folder_path folder_paths::add_top(std::string_view path) {
  const std::lock_guard<std::mutex> lock(mutex_);
  let_go_of_the_last_after(0);
  return added(0, path, true);
}

folder_path folder_paths::add_below(const folder_path& parent, std::string_view name) {
  const std::lock_guard<std::mutex> lock(mutex_);
  let_go_of_the_last_after(parent.number() + 1);
  return added(parent.number(), name, false);
}

// Each folder is marked once: the folders above one that is kept are
// already.
void folder_paths::keep(const folder_path& folder) {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::size_t number = folder.number();
  while (!entries_[number].kept) {
    entries_[number].kept = true;
    if (entries_[number].parent == number) {
      break;
    }
    number = entries_[number].parent;
  }
}

std::string folder_paths::text(std::size_t number) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::size_t> chain;
  std::size_t length = 0;
  for (;;) {
    chain.push_back(number);
    length += entries_[number].name_length + 1;
    if (entries_[number].parent == number) {
      break;
    }
    number = entries_[number].parent;
  }
  const auto name_of = [this](std::size_t at) {
    return std::string_view(names_).substr(entries_[at].name_start, entries_[at].name_length);
  };
  std::string path(name_of(chain.back()));
  if (chain.size() == 1) {
    return path;
  }
  // Only the top's path, as given, may end in a separator.
  path = joined_path(path, std::string(name_of(chain[chain.size() - 2])));
  path.reserve(length);
  for (std::size_t index = chain.size() - 2; index-- > 0;) {
    path += '/';
    path += name_of(chain[index]);
  }
  return path;
}

}  // namespace dirbake
