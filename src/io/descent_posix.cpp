// The descent on systems with openat and its kin: each step opened as a
// place, O_PATH where there is one, links read through the descriptor of
// the very link that was looked at.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstdio>
#include <utility>

#include "io/descent.h"

namespace dirbake {

namespace {

#if defined(O_PATH)
constexpr int place_flags = O_PATH | O_CLOEXEC;
#else
// Without O_PATH a step is a folder opened for reading: O_DIRECTORY refuses
// anything else before it is opened, and a link fails with ELOOP.
constexpr int place_flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
#endif
constexpr int listing_flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

struct place {
  descriptor opened;
  struct stat status {};
};

bool take_status(place& at) {
  return fstat(at.opened.number(), &at.status) == 0;
}

// The entry `name` of `folder`, itself: a link is opened as a link where
// the system allows it, and otherwise looked at by name, which is as close
// as such a system comes.
place open_step(int folder, const std::string& name) {
  place step;
  step.opened.reset(openat(folder, name.c_str(), place_flags | O_NOFOLLOW));
  if (step.opened.is_open()) {
    if (!take_status(step)) {
      step.opened.reset();
    }
    return step;
  }
#if !defined(O_PATH)
  const int error = errno;
  // A link opened with O_NOFOLLOW fails with ELOOP, or with EMLINK on some
  // systems.
  if ((error == ELOOP || error == EMLINK) &&
      fstatat(folder, name.c_str(), &step.status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(step.status.st_mode)) {
    errno = 0;
    return step;
  }
  errno = error;
#endif
  return step;
}

bool is_link(const place& step) {
  return S_ISLNK(step.status.st_mode);
}

// The text of the link `step`, entry `name` of `folder`.
bool link_text(int folder, const std::string& name, const place& step, std::string& text) {
  char buffer[4096];
#if defined(O_PATH)
  (void)folder;
  (void)name;
  const ssize_t length = readlinkat(step.opened.number(), "", buffer, sizeof buffer);
#else
  (void)step;
  const ssize_t length = readlinkat(folder, name.c_str(), buffer, sizeof buffer);
#endif
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
    errno = length < 0 ? errno : ENAMETOOLONG;
    return false;
  }
  text.assign(buffer, static_cast<std::size_t>(length));
  return true;
}

// The names of `path`, last first, so that the next one is at the back.
void push_names(const std::string& path, std::vector<std::string>& pending) {
  std::size_t end = path.size();
  while (end > 0) {
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (end > start && path.compare(start, end - start, ".") != 0) {
      pending.push_back(path.substr(start, end - start));
    }
    if (slash == std::string::npos) {
      break;
    }
    end = slash;
  }
}

place open_start(bool from_the_top) {
  place start;
  start.opened.reset(open(from_the_top ? "/" : ".", place_flags | O_DIRECTORY));
  if (start.opened.is_open() && !take_status(start)) {
    start.opened.reset();
  }
  return start;
}

named_folder stopped(descent_stop stop, int error = 0) {
  named_folder named;
  named.stop = stop;
  named.error = error;
  return named;
}

// What a link followed owes: once the names of its text are used up, the
// folder reached must be one its owner may lead to.
struct owed_check {
  std::size_t names_left;
  unsigned owner;
};

// The folder reached, opened for listing where that is allowed: one that
// may be entered but not listed still holds files to reach.
named_folder opened_for_listing(place reached, const folder_identity* expected) {
  place listing;
  listing.opened.reset(openat(reached.opened.number(), ".", listing_flags));
  if (listing.opened.is_open() && take_status(listing) &&
      listing.status.st_ino == reached.status.st_ino &&
      listing.status.st_dev == reached.status.st_dev) {
    reached = std::move(listing);
  }
  named_folder named;
  named.folder = folder_handle::take_descriptor(reached.opened.release());
  if (!named.folder.is_open()) {
    return stopped(descent_stop::cannot_open, named.folder.error());
  }
  if (expected != nullptr && identity_of(named.folder) != *expected) {
    return stopped(descent_stop::not_the_folder_seen);
  }
  return named;
}

}  // namespace

folder_handle folder_handle::take_descriptor(int number) {
  folder_handle handle;
  if (number < 0) {
    handle.error_ = errno;
    return handle;
  }
  descriptor taken(number);
  handle.facts_ = facts_of(taken);
  if (!handle.facts_.exists()) {
    handle.error_ = handle.facts_.error;
    return handle;
  }
  handle.number_ = taken.release();
  return handle;
}

named_folder open_named_folder(const std::string& path, unsigned runner,
                               const folder_identity* expected) {
  const bool from_the_top = !path.empty() && path.front() == '/';
  place current = open_start(from_the_top);
  if (!current.opened.is_open()) {
    return stopped(descent_stop::cannot_open, errno);
  }
  std::vector<std::string> pending;
  push_names(path, pending);
  std::vector<owed_check> owed;
  std::size_t links = 0;
  for (;;) {
    while (!owed.empty() && owed.back().names_left == pending.size()) {
      if (!link_may_lead_to(owed.back().owner, current.status.st_uid, runner)) {
        return stopped(descent_stop::link_of_another_owner);
      }
      owed.pop_back();
    }
    if (pending.empty()) {
      return opened_for_listing(std::move(current), expected);
    }
    const std::string name = std::move(pending.back());
    pending.pop_back();
    place step = open_step(current.opened.number(), name);
    if (!step.opened.is_open() && !is_link(step)) {
      return stopped(descent_stop::cannot_open, errno);
    }
    if (is_link(step)) {
      std::string text;
      if (++links > most_links_on_the_way) {
        return stopped(descent_stop::cannot_open, ELOOP);
      }
      if (!link_text(current.opened.number(), name, step, text)) {
        return stopped(descent_stop::cannot_open, errno);
      }
      owed.push_back({pending.size(), static_cast<unsigned>(step.status.st_uid)});
      if (text.front() == '/') {
        current = open_start(true);
        if (!current.opened.is_open()) {
          return stopped(descent_stop::cannot_open, errno);
        }
      }
      push_names(text, pending);
      continue;
    }
    if (!S_ISDIR(step.status.st_mode)) {
      return stopped(descent_stop::cannot_open, ENOTDIR);
    }
    current = std::move(step);
  }
}

namespace {

int access_flags(file_access access) {
  switch (access) {
    case file_access::read:
      return O_RDONLY;
    case file_access::write:
      return O_WRONLY;
    case file_access::read_and_write:
      return O_RDWR;
  }
  return O_RDONLY;
}

bool same_file(const file_facts& a, const file_facts& b) {
  return a.device == b.device && a.inode == b.inode;
}

descriptor refused() {
  errno = file_changed_error;
  return descriptor();
}

// Once open, reads and writes wait as usual.
void wait_from_now_on(int number) {
  const int flags = fcntl(number, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) {
    fcntl(number, F_SETFL, flags & ~O_NONBLOCK);
  }
}

}  // namespace

// Where there is no O_PATH, or no /proc to open a place through: looked at
// by name, opened without waiting, and checked to be what was looked at.
descriptor open_judged_file_by_name(const folder_handle& folder, const std::string& path,
                                    file_access access, bool follow_links,
                                    const file_judge& accept) {
  const int folder_number = folder.system_descriptor();
  struct stat status;
  if (fstatat(folder_number, path.c_str(), &status, follow_links ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    return descriptor();
  }
  if (!S_ISREG(status.st_mode)) {
    return refused();
  }
  const int flags =
      access_flags(access) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW);
  descriptor file(openat(folder_number, path.c_str(), flags));
  if (!file.is_open()) {
    return file;
  }
  const file_facts opened = facts_of(file);
  if (opened.type != file_type::regular || !accept(opened)) {
    return refused();
  }
  wait_from_now_on(file.number());
  return file;
}

namespace {

// /proc is asked once whether it is the system's own, whose descriptors'
// links lead to the very files they are open on: then a file opened
// through one needs no look to know it is that file.
[[maybe_unused]] bool procfs_is_mounted() {
#if defined(__linux__)
  static const bool mounted = [] {
    struct statfs status;
    return statfs("/proc/self/fd", &status) == 0 && status.f_type == PROC_SUPER_MAGIC;
  }();
  return mounted;
#else
  return false;
#endif
}

}  // namespace

file_place place_of(const folder_handle& folder, const std::string& path, bool follow_links) {
  file_place placed;
#if defined(O_PATH)
  placed.place.reset(openat(folder.system_descriptor(), path.c_str(),
                            O_PATH | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW)));
  if (!placed.place.is_open()) {
    placed.facts.error = errno;
    return placed;
  }
  placed.facts = facts_of(placed.place);
#else
  placed.facts = follow_links ? folder.look_through(path) : folder.look(path);
#endif
  return placed;
}

descriptor open_placed(const folder_handle& folder, const std::string& path, file_place& placed,
                       file_access access, bool follow_links) {
  const file_facts expected = placed.facts;
  const auto same_as_placed = [&expected](const file_facts& opened) {
    return same_file(opened, expected);
  };
#if defined(O_PATH)
  if (placed.place.is_open()) {
    char through[64];
    std::snprintf(through, sizeof through, "/proc/self/fd/%d", placed.place.number());
    descriptor file(open(through, access_flags(access) | O_CLOEXEC | O_NOCTTY));
    if (!file.is_open() && errno == ENOENT) {
      // No /proc: the file is looked at by name instead.
      placed.place.reset();
      return open_judged_file_by_name(folder, path, access, follow_links, same_as_placed);
    }
    placed.place.reset();
    if (file.is_open() && !procfs_is_mounted() && !same_file(facts_of(file), expected)) {
      return refused();
    }
    return file;
  }
#endif
  return open_judged_file_by_name(folder, path, access, follow_links, same_as_placed);
}

descriptor open_judged_file(const folder_handle& folder, const std::string& path,
                            file_access access, bool follow_links, const file_judge& accept) {
  file_place placed = place_of(folder, path, follow_links);
#if defined(O_PATH)
  if (!placed.facts.exists()) {
    errno = placed.facts.error;
    return descriptor();
  }
  if (placed.facts.type != file_type::regular || !accept(placed.facts)) {
    return refused();
  }
  return open_placed(folder, path, placed, access, follow_links);
#else
  return open_judged_file_by_name(folder, path, access, follow_links, accept);
#endif
}

}  // namespace dirbake
