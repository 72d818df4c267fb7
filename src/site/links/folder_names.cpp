// A folder's names listed by the first thread to ask, within what is left
// of their memory.
#include "site/links/folder_names.h"

#include <new>
#include <utility>

#include "site/links/reader_access.h"

namespace dirbake {

// A folder others may not list offers nothing. Which of its names a reader
// is served is asked of each name only as it would be suggested
// (offered_to_a_reader), not of every name of a folder of thousands.
bool candidate_names(const folder_handle& folder, std::vector<std::string>& names) {
  std::vector<folder_entry> entries;
  if (!others_may_list(folder.facts()) || !folder.list(entries)) {
    return false;
  }
  names.reserve(entries.size());
  for (folder_entry& entry : entries) {
    if (entry.type != file_type::link) {
      names.push_back(std::move(entry.name));
    }
  }
  return true;
}

// A symbolic link is offered by no one: what it leads to is not looked at
// as a reader would look at it, and where that is a place a reader may not
// reach, offering the link would tell whether what it leads to could be
// read.
bool offered_to_a_reader(const folder_handle& folder, std::string_view name) {
  const file_facts entry = folder.look(std::string(name));
  return entry.exists() && entry.type != file_type::link && served_to_others(entry);
}

folder_names::folder_names(std::size_t most_bytes, std::size_t most_bytes_of_a_folder)
    : most_bytes_(most_bytes), most_bytes_of_a_folder_(most_bytes_of_a_folder) {}

const name_index* folder_names::names_of(const folder_handle& folder) {
  // A folder that could not be looked at cannot be told from another.
  if (!folder.facts().exists()) {
    return nullptr;
  }
  return names_of(identity_of(folder), [&folder](std::vector<std::string>& names) {
    return candidate_names(folder, names);
  });
}

const name_index* folder_names::names_of(const folder_identity& folder, const lister& list) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto known = folders_.find(folder);
  if (known != folders_.end()) {
    const listing& remembered = known->second;
    listed_.wait(lock, [&remembered] { return remembered.ready; });
    return remembered.names.get();
  }
  // Once the memory is taken, a folder is not even listed: nothing would be
  // left to remember that it had too many names.
  if (!take(bytes_of_a_folder)) {
    return nullptr;
  }
  listing& place = folders_[folder];
  lock.unlock();
  std::unique_ptr<const name_index> names;
  try {
    names = index_within_bounds(list);
  } catch (const std::bad_alloc&) {
    // Those waiting for it must not wait forever.
    names.reset();
  }
  lock.lock();
  place.names = std::move(names);
  place.ready = true;
  listed_.notify_all();
  return place.names.get();
}

// The names are counted before they are put in order, so that a folder with
// too many costs no more than its listing.
std::unique_ptr<const name_index> folder_names::index_within_bounds(const lister& list) {
  std::vector<std::string> names;
  if (!list(names)) {
    return nullptr;
  }
  std::size_t name_bytes = 0;
  for (const std::string& name : names) {
    name_bytes += name.size();
  }
  const std::size_t bytes = name_index::bytes_for(names.size(), name_bytes);
  if (bytes > most_bytes_of_a_folder_) {
    return nullptr;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!take(bytes)) {
      return nullptr;
    }
  }
  return std::make_unique<const name_index>(std::move(names));
}

bool folder_names::take(std::size_t bytes) {
  if (bytes > most_bytes_ - bytes_) {
    return false;
  }
  bytes_ += bytes;
  return true;
}

std::size_t folder_names::bytes() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

}  // namespace dirbake
