#include "site/folder_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "site/folder_run.h"

namespace dirbake {

namespace {

struct folder_listing {
  bool readable = false;
  bool holds_menu = false;
  std::vector<std::string> subfolders;
};

enum class entry_kind { other, folder, link_to_folder };

entry_kind kind_of(const std::string& path) {
  struct stat status;
#if defined(_WIN32)
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? entry_kind::folder
                                                                     : entry_kind::other;
#else
  if (lstat(path.c_str(), &status) != 0) {
    return entry_kind::other;
  }
  if (S_ISLNK(status.st_mode)) {
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? entry_kind::link_to_folder
                                                                       : entry_kind::other;
  }
  return S_ISDIR(status.st_mode) ? entry_kind::folder : entry_kind::other;
#endif
}

// A "menu" that is a folder, or a link to one, is no menu; a link to a file
// is one, as a plain run reads through it.
folder_listing list_folder(const std::string& folder) {
  folder_listing listing;
  DIR* entries = opendir(folder.empty() ? "." : folder.c_str());
  if (entries == nullptr) {
    return listing;
  }
  const std::string prefix = with_separator(folder);
  errno = 0;
  while (const dirent* entry = readdir(entries)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    const entry_kind kind = kind_of(prefix + name);
    if (kind == entry_kind::folder) {
      listing.subfolders.push_back(name);
    } else if (kind == entry_kind::other && name == "menu") {
      listing.holds_menu = true;
    }
  }
  listing.readable = errno == 0;
  closedir(entries);
  return listing;
}

}  // namespace

// An explicit stack, so that no depth of folders can run the program out of
// its own.
void walk_folders(const std::string& top,
                  const std::function<void(const std::string& folder, folder_kind kind)>& visit) {
  std::vector<std::string> waiting = {top};
  while (!waiting.empty()) {
    const std::string folder = std::move(waiting.back());
    waiting.pop_back();
    folder_listing listing = list_folder(folder);
    if (!listing.readable) {
      visit(folder, folder_kind::unreadable);
      continue;
    }
    if (listing.holds_menu) {
      visit(folder, folder_kind::with_menu);
    }
    // Pushed last to first, so that the first by name is taken next.
    std::sort(listing.subfolders.rbegin(), listing.subfolders.rend());
    const std::string prefix = with_separator(folder);
    for (const std::string& name : listing.subfolders) {
      waiting.push_back(prefix + name);
    }
  }
}

}  // namespace dirbake
