#include "site/folder_walk.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "site/folder_run.h"

namespace dirbake {

namespace {

namespace filesystem = std::filesystem;

struct folder_listing {
  bool readable = false;
  bool holds_menu = false;
  std::vector<std::string> subfolders;
};

// A "menu" that is a folder is no menu; a link to a file is one, as a
// plain run reads through it.
folder_listing list_folder(const std::string& folder) {
  folder_listing listing;
  std::error_code error;
  filesystem::directory_iterator entries(folder.empty() ? "." : folder, error);
  if (error) {
    return listing;
  }
  // Incremented with an error code: the loop's own increment would throw.
  for (; entries != filesystem::directory_iterator(); entries.increment(error)) {
    const filesystem::directory_entry& entry = *entries;
    const std::string name = entry.path().filename().string();
    std::error_code status_error;
    if (entry.is_symlink(status_error)) {
      listing.holds_menu |= name == "menu" && !entry.is_directory(status_error);
    } else if (entry.is_directory(status_error)) {
      listing.subfolders.push_back(name);
    } else {
      listing.holds_menu |= name == "menu";
    }
  }
  listing.readable = !error;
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
