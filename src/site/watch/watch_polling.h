// What the watch compares where it looks at folders every few seconds
// instead of being told of changes: each menu's device, inode, size and
// time of change, and each folder's own time of change, which tells that
// its subfolders are to be listed again; and what its notices say.
#ifndef DIRBAKE_SITE_WATCH_WATCH_POLLING_H
#define DIRBAKE_SITE_WATCH_WATCH_POLLING_H

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "io/folder_handle.h"

namespace dirbake {

// How often the watch looks where the system does not tell it of changes.
constexpr std::chrono::milliseconds usual_polling_interval{2000};

// A folder's "menu" as last seen.
struct seen_menu {
  // There is a menu, as a walk counts one: an entry that is not a folder,
  // nor a link to one.
  bool present = false;
  // What the name leads to, links followed.
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = 0;
  long long modified = 0;

  bool operator==(const seen_menu& other) const {
    return present == other.present && device == other.device && inode == other.inode &&
           size == other.size && modified == other.modified;
  }
  bool operator!=(const seen_menu& other) const { return !(*this == other); }
};

// `entry` is the name "menu" itself, `target` what it leads to.
seen_menu seen_menu_of(const file_facts& entry, const file_facts& target);
// The menu of `folder` as it is now.
seen_menu look_at_menu(const folder_handle& folder);

// The names of the folder's subfolders, sorted as a walk takes them: links
// to folders are not among them. False where it cannot be listed.
bool subfolder_names(const folder_handle& folder, std::vector<std::string>& names);

// A folder's own time of change when its subfolders were last listed. A
// folder changed again within the same tick of the file system's clock
// keeps its time: one listed so soon after that time is listed again, until
// the time is old enough to be told from any change that follows.
struct listed_time {
  long long modified = 0;
  bool recent = false;
};

// The folder, whose time of change is `modified`, is listed now.
listed_time listed_now(long long modified);
// Whether a folder, whose time of change is now `modified`, is to be
// listed again.
bool needs_listing(const listed_time& listed, long long modified);

// The interval asked for by the value of DIRBAKE_WATCH_POLL: none where it
// is unset or empty, the number of milliseconds where it is a whole number
// from 1 up, and the usual interval for any other value.
std::optional<std::chrono::milliseconds> polling_asked(const char* value);

// The line said once, on standard error, when the watch looks instead.
std::string polling_notice(const std::string& reason, std::chrono::milliseconds interval);
// The line said once, on standard error, when the watch first looks at
// some folders instead, as it may not have the system watch them all.
std::string partial_polling_notice(const std::string& reason, std::chrono::milliseconds interval);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_WATCH_WATCH_POLLING_H
