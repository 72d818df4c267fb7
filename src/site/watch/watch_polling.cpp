/*
 * Reduces what a folder handle reports to small values that the watch keeps and compares with its
 * next look: a menu to its device, inode, size and time, a folder to its own time and whether that
 * was still fresh when listed. It also reads the polling interval from text and builds the notices
 * that name it.
 */
#include "site/watch/watch_polling.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "site/trust/file_names.h"
#include "site/trust/menu_file.h"

namespace dirbake {

namespace {

// An hour: looking less often than that is no watch.
constexpr long longest_interval_milliseconds = 3600000;

// More than the coarsest clock of the file systems a site lies on: FAT
// keeps times to 2 seconds.
constexpr long long same_tick_nanoseconds = 2000000000;

std::string counted(long long count, const char* unit) {
  return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

// Only whole seconds are given as seconds: 2000 gives 2 seconds, 1500 stays 1500 milliseconds.
std::string interval_text(std::chrono::milliseconds interval) {
  const long long milliseconds = interval.count();
  if (milliseconds % 1000 == 0) {
    return counted(milliseconds / 1000, "second");
  }
  return counted(milliseconds, "millisecond");
}

}  // namespace

seen_menu seen_menu_of(const file_facts& entry, const file_facts& target) {
  seen_menu seen;
  const file_facts& file = entry.type == file_type::link ? target : entry;
  seen.present = entry.exists() && is_menu(entry.type, target.type);
  // A link counted as a menu while its target is absent leaves the numbers at 0, so a target that
  // appears later compares as a change.
  if (seen.present && file.exists()) {
    seen.device = file.device;
    seen.inode = file.inode;
    seen.size = file.size;
    seen.modified = file.modified;
  }
  return seen;
}

seen_menu look_at_menu(const folder_handle& folder) {
  const link_facts menu = folder.look_at_entry(menu_file_name, false);
  return seen_menu_of(menu.link, menu.target);
}

bool subfolder_names(const folder_handle& folder, std::vector<std::string>& names) {
  std::vector<folder_entry> entries;
  names.clear();
  if (!folder.list(entries)) {
    return false;
  }
  for (const folder_entry& entry : entries) {
    // Only an entry listed without a type costs a look of its own.
    const file_type type =
        entry.type != file_type::absent ? entry.type : folder.look(entry.name).type;
    if (type == file_type::directory) {
      names.push_back(entry.name);
    }
  }
  std::sort(names.begin(), names.end());
  return true;
}

listed_time listed_now(long long modified) {
  const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  // A time ahead of this machine's clock, as a file server's may be, is
  // recent too.
  return {modified, now - modified < same_tick_nanoseconds};
}

// Equal times prove nothing after a recent listing: a folder changed at 10 s and listed at 11 s is
// listed again, but one listed at 12 s, a full 2 s later, waits for a new time.
bool needs_listing(const listed_time& listed, long long modified) {
  return listed.recent || listed.modified != modified;
}

std::optional<std::chrono::milliseconds> polling_asked(const char* value) {
  if (value == nullptr || *value == '\0') {
    return std::nullopt;
  }
  char* end = nullptr;
  // strtol reports overflow through errno and does not clear it on success.
  errno = 0;
  const long milliseconds = std::strtol(value, &end, 10);
  // The whole text must be the number: 500 is taken, while 500ms, 0 and 3600001 give the usual
  // interval.
  if (errno != 0 || end == value || *end != '\0' || milliseconds < 1 ||
      milliseconds > longest_interval_milliseconds) {
    return usual_polling_interval;
  }
  return std::chrono::milliseconds(milliseconds);
}

std::string polling_notice(const std::string& reason, std::chrono::milliseconds interval) {
  return "dirbake: cannot watch for changes (" + reason + "); looking every " +
         interval_text(interval) + " instead\n";
}

std::string partial_polling_notice(const std::string& reason, std::chrono::milliseconds interval) {
  return "dirbake: cannot watch every folder (" + reason + "); looking at the others every " +
         interval_text(interval) + " instead\n";
}

}  // namespace dirbake
