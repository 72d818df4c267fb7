// What a folder handle is on every system: moved, not copied, and closed
// when it goes; the rest is each system's own.
#include "io/folder_handle.h"

#include <utility>

namespace dirbake {

link_facts folder_handle::look_at_entry(const std::string& name, bool by_its_text) const {
  link_facts found;
  found.link = look(name);
  if (found.link.type != file_type::link) {
    return found;
  }
  if (by_its_text) {
    return look_at_link(name);
  }
  found.target = look_through(name);
  return found;
}

folder_handle::~folder_handle() {
  close();
}

folder_handle::folder_handle(folder_handle&& other) noexcept
    : number_(std::exchange(other.number_, -1)),
      error_(other.error_),
      listed_(other.listed_),
      facts_(other.facts_),
      path_(std::move(other.path_)) {}

folder_handle& folder_handle::operator=(folder_handle&& other) noexcept {
  if (this != &other) {
    close();
    number_ = std::exchange(other.number_, -1);
    error_ = other.error_;
    listed_ = other.listed_;
    facts_ = other.facts_;
    path_ = std::move(other.path_);
  }
  return *this;
}

}  // namespace dirbake
