// Changes in folders as Linux's inotify tells of them.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "io/change_notifier.h"

namespace dirbake {

namespace {

// What can change a menu or the folders of a site. What a compile does to
// its cache also comes, under the name of the cache or of its temporary
// file, and the watch passes over it by that name.
constexpr std::uint32_t watched_changes = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                          IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF |
                                          IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
constexpr std::uint32_t entry_changes =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB;

// A folder's own descriptor names it to the system, so the watch is on the
// very folder that was opened, whatever became of its path meanwhile.
std::string path_of_descriptor(const folder_handle& folder) {
  return "/proc/self/fd/" + std::to_string(folder.system_descriptor());
}

bool descriptors_have_paths() {
  static const bool have = access("/proc/self/fd", X_OK) == 0;
  return have;
}

bool is_exhausting(int error) {
  return error == ENOSPC || error == ENOMEM;
}

std::string exhaustion_reason(int error) {
  if (error == ENOSPC) {
    return "the limit on watched folders, fs.inotify.max_user_watches, is reached";
  }
  return std::strerror(error);
}

bool kind_of(const inotify_event& event, change_kind& kind) {
  if ((event.mask & IN_Q_OVERFLOW) != 0) {
    kind = change_kind::lost_track;
    return true;
  }
  if ((event.mask & (IN_DELETE_SELF | IN_UNMOUNT | IN_IGNORED)) != 0) {
    kind = change_kind::watched_folder_gone;
    return true;
  }
  if ((event.mask & IN_MOVE_SELF) != 0) {
    kind = change_kind::watched_folder_moved;
    return true;
  }
  if (event.len == 0 || (event.mask & entry_changes) == 0) {
    return false;
  }
  if ((event.mask & IN_ISDIR) == 0) {
    kind = change_kind::entry_changed;
  } else if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
    kind = change_kind::folder_added;
  } else if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
    kind = change_kind::folder_removed;
  } else {
    return false;
  }
  return true;
}

void take_changes(const char* bytes, std::size_t count, std::vector<folder_change>& changes) {
  std::size_t offset = 0;
  while (offset + sizeof(inotify_event) <= count) {
    inotify_event event;
    std::memcpy(&event, bytes + offset, sizeof event);
    const char* name = bytes + offset + sizeof event;
    folder_change change;
    if (kind_of(event, change.kind)) {
      change.watch = event.wd;
      if (event.len > 0) {
        change.name.assign(name, strnlen(name, event.len));
      }
      changes.push_back(std::move(change));
    }
    offset += sizeof event + event.len;
  }
}

}  // namespace

change_notifier::change_notifier() : notices_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (!notices_.is_open()) {
    failure_ = std::strerror(errno);
  }
}

change_notifier::~change_notifier() = default;

watch_outcome change_notifier::watch(const folder_handle& folder, const std::string& path) {
  watch_outcome outcome;
  if (!is_running()) {
    outcome.error = ENOSYS;
    return outcome;
  }
  const std::string name = descriptors_have_paths() ? path_of_descriptor(folder) : path;
  outcome.watch = inotify_add_watch(notices_.number(), name.c_str(), watched_changes);
  if (outcome.watch < 0) {
    outcome.error = errno;
    outcome.notification_exhausted = is_exhausting(outcome.error);
    if (outcome.notification_exhausted) {
      stop(exhaustion_reason(outcome.error));
    }
  }
  return outcome;
}

void change_notifier::stop_watching(int watch) {
  if (is_running() && watch >= 0) {
    inotify_rm_watch(notices_.number(), watch);
  }
}

void change_notifier::stop(const std::string& reason) {
  notices_.reset();
  failure_ = reason;
}

void change_notifier::wait(int timeout_milliseconds, std::vector<folder_change>& changes) {
  pollfd waiting = {notices_.number(), POLLIN, 0};
  if (poll(&waiting, 1, timeout_milliseconds) <= 0) {
    return;
  }
  // Aligned as the events in it are.
  alignas(inotify_event) char bytes[65536];
  for (;;) {
    const ssize_t count = read(notices_.number(), bytes, sizeof bytes);
    if (count <= 0) {
      return;
    }
    take_changes(bytes, static_cast<std::size_t>(count), changes);
  }
}

}  // namespace dirbake
