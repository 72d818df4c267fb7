// The descent on Windows, where folders are their paths and the C library
// shows no links: a folder named is opened by its path, and a file checked
// once it is open. A file swapped between the look and the open may be
// opened there, and is let go at once.
#include <cerrno>

#include "io/descent.h"

namespace dirbake {

named_folder open_named_folder(const std::string& path, unsigned, const folder_identity* expected) {
  named_folder named;
  named.folder = folder_handle::open_named(path);
  if (!named.folder.is_open()) {
    named.stop = descent_stop::cannot_open;
    named.error = named.folder.error();
  } else if (expected != nullptr && identity_of(named.folder) != *expected) {
    named.folder = folder_handle();
    named.stop = descent_stop::not_the_folder_seen;
  }
  return named;
}

descriptor open_judged_file_by_name(const folder_handle& folder, const std::string& path,
                                    file_access access, bool, const file_judge& accept) {
  descriptor file = folder.open_file(path, access, open_options());
  if (file.is_open()) {
    const file_facts opened = facts_of(file);
    if (opened.type != file_type::regular || !accept(opened)) {
      file.reset();
      errno = file_changed_error;
    }
  }
  return file;
}

file_place place_of(const folder_handle& folder, const std::string& path, bool) {
  file_place placed;
  placed.facts = folder.look(path);
  return placed;
}

descriptor open_placed(const folder_handle& folder, const std::string& path, file_place&,
                       file_access access, bool follow_links) {
  return open_judged_file_by_name(folder, path, access, follow_links,
                                  [](const file_facts&) { return true; });
}

descriptor open_judged_file(const folder_handle& folder, const std::string& path,
                            file_access access, bool follow_links, const file_judge& accept) {
  return open_judged_file_by_name(folder, path, access, follow_links, accept);
}

}  // namespace dirbake
