// Changes in folders as Linux's inotify tells of them.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// The descriptors looked at for the watches in use, at most: a user with
// more open than this is not counted, and half of the whole limit taken.
constexpr std::size_t most_descriptors_looked_at = 1000000;

class listing {
 public:
  explicit listing(int folder) : entries_(folder < 0 ? nullptr : fdopendir(folder)) {
    if (entries_ == nullptr && folder >= 0) {
      close(folder);
    }
  }
  ~listing() {
    if (entries_ != nullptr) {
      closedir(entries_);
    }
  }
  listing(const listing&) = delete;
  listing& operator=(const listing&) = delete;

  bool is_open() const { return entries_ != nullptr; }
  int descriptor() const { return dirfd(entries_); }
  // The next name that is a number, or null at the end.
  const char* next_number() {
    while (const dirent* entry = readdir(entries_)) {
      if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') {
        return entry->d_name;
      }
    }
    return nullptr;
  }

 private:
  DIR* entries_;
};

int open_folder_at(int folder, const char* name) {
  return openat(folder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
}

// The watches of the inotify descriptor `descriptor` of the process whose
// /proc folder is `process`: a line each in its fdinfo.
std::size_t watches_of(int process, const char* descriptor) {
  char target[64];
  const ssize_t length =
      readlinkat(process, (std::string("fd/") + descriptor).c_str(), target, sizeof target - 1);
  if (length <= 0) {
    return 0;
  }
  target[length] = '\0';
  if (std::strcmp(target, "anon_inode:inotify") != 0) {
    return 0;
  }
  const int details =
      openat(process, (std::string("fdinfo/") + descriptor).c_str(), O_RDONLY | O_CLOEXEC);
  FILE* lines = details < 0 ? nullptr : fdopen(details, "r");
  if (lines == nullptr) {
    if (details >= 0) {
      close(details);
    }
    return 0;
  }
  std::size_t watches = 0;
  char line[512];
  bool line_start = true;
  while (std::fgets(line, sizeof line, lines) != nullptr) {
    if (line_start && std::strncmp(line, "inotify wd:", 11) == 0) {
      ++watches;
    }
    line_start = std::strchr(line, '\n') != nullptr;
  }
  std::fclose(lines);
  return watches;
}

// Every process of this user that /proc lets it look into; none where
// /proc cannot be listed, or holds more descriptors than are looked at.
std::optional<std::size_t> watches_in_use() {
  listing processes(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!processes.is_open()) {
    return std::nullopt;
  }
  const uid_t user = geteuid();
  std::size_t watches = 0;
  std::size_t descriptors_seen = 0;
  while (const char* number = processes.next_number()) {
    const int process = open_folder_at(processes.descriptor(), number);
    struct stat status;
    if (process < 0 || fstat(process, &status) != 0 || status.st_uid != user) {
      if (process >= 0) {
        close(process);
      }
      continue;
    }
    listing descriptors(open_folder_at(process, "fd"));
    while (descriptors.is_open()) {
      const char* descriptor = descriptors.next_number();
      if (descriptor == nullptr) {
        break;
      }
      if (++descriptors_seen > most_descriptors_looked_at) {
        close(process);
        return std::nullopt;
      }
      watches += watches_of(process, descriptor);
    }
    close(process);
  }
  return watches;
}

std::optional<std::size_t> watch_limit() {
  FILE* setting = std::fopen("/proc/sys/fs/inotify/max_user_watches", "re");
  if (setting == nullptr) {
    return std::nullopt;
  }
  char text[32] = {};
  const bool read = std::fgets(text, sizeof text, setting) != nullptr;
  std::fclose(setting);
  char* end = nullptr;
  const unsigned long long limit = read ? std::strtoull(text, &end, 10) : 0;
  if (!read || end == text || (*end != '\n' && *end != '\0')) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(limit);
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

watch_room room_for_watches() {
  watch_room room;
  room.limit = watch_limit();
  if (room.limit) {
    room.in_use = watches_in_use();
  }
  return room;
}

std::string change_notifier::reason_of(const watch_outcome& outcome) {
  if (outcome.error == ENOSPC) {
    return "the limit on watched folders, fs.inotify.max_user_watches, is reached";
  }
  return std::strerror(outcome.error);
}

change_notifier::change_notifier() : notices_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (!notices_.is_open()) {
    failure_ = std::strerror(errno);
  }
}

change_notifier::~change_notifier() = default;

watch_outcome change_notifier::watch(const folder_handle& folder,
                                     const std::function<std::string()>& path) {
  watch_outcome outcome;
  if (!is_running()) {
    outcome.error = ENOSYS;
    return outcome;
  }
  const std::string name = descriptors_have_paths() ? path_of_descriptor(folder) : path();
  outcome.watch = inotify_add_watch(notices_.number(), name.c_str(), watched_changes);
  if (outcome.watch < 0) {
    outcome.error = errno;
    outcome.notification_exhausted = is_exhausting(outcome.error);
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
  // Changes that come as fast as they are read are handled a megabyte at a
  // time: the rest waits in the system's queue.
  for (int reads = 0; reads < 16; ++reads) {
    const ssize_t count = read(notices_.number(), bytes, sizeof bytes);
    if (count <= 0) {
      return;
    }
    take_changes(bytes, static_cast<std::size_t>(count), changes);
  }
}

}  // namespace dirbake
