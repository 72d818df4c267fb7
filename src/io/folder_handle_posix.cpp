// Folders as open descriptors, and their files reached with openat and
// its kin from them, on systems that have these calls.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

#include "io/folder_handle.h"

namespace dirbake {

namespace {

file_type type_of(mode_t mode) {
  if (S_ISREG(mode)) {
    return file_type::regular;
  }
  if (S_ISDIR(mode)) {
    return file_type::directory;
  }
  return S_ISLNK(mode) ? file_type::link : file_type::other;
}

long long nanoseconds(const timespec& time) {
  return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

file_facts from_status(const struct stat& status) {
  file_facts facts;
  facts.type = type_of(status.st_mode);
  facts.device = static_cast<unsigned long long>(status.st_dev);
  facts.inode = static_cast<unsigned long long>(status.st_ino);
  facts.size = static_cast<long long>(status.st_size);
  facts.owner = static_cast<unsigned>(status.st_uid);
  facts.group = static_cast<unsigned>(status.st_gid);
  facts.mode = static_cast<unsigned>(status.st_mode & 07777);
  facts.links = static_cast<unsigned long>(status.st_nlink);
#if defined(__APPLE__)
  facts.modified = nanoseconds(status.st_mtimespec);
  facts.changed = nanoseconds(status.st_ctimespec);
#else
  facts.modified = nanoseconds(status.st_mtim);
  facts.changed = nanoseconds(status.st_ctim);
#endif
  return facts;
}

file_facts failed_look(int error) {
  file_facts facts;
  facts.error = error;
  return facts;
}

file_facts status_of(int number) {
  struct stat status;
  if (fstat(number, &status) != 0) {
    return failed_look(errno);
  }
  return from_status(status);
}

// A look by name opens nothing, so no device is set off and no FIFO waited
// for.
file_facts status_at(int folder, const char* path, bool follow_links) {
  struct stat status;
  if (fstatat(folder, path, &status, follow_links ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    return failed_look(errno);
  }
  return from_status(status);
}

int open_flags(file_access access, const open_options& options) {
  int flags = O_CLOEXEC | O_NOCTTY;
  switch (access) {
    case file_access::read:
      flags |= O_RDONLY;
      break;
    case file_access::write:
      flags |= O_WRONLY;
      break;
    case file_access::read_and_write:
      flags |= O_RDWR;
      break;
  }
  if (options.create) {
    flags |= O_CREAT | (options.exclusive ? O_EXCL : 0);
  }
  if (!options.follow_links) {
    flags |= O_NOFOLLOW;
  }
  if (!options.wait) {
    flags |= O_NONBLOCK;
  }
  return flags;
}

// Once the file is open, reads and writes wait as usual.
void wait_from_now_on(int number) {
  const int flags = fcntl(number, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) {
    fcntl(number, F_SETFL, flags & ~O_NONBLOCK);
  }
}

// The text of the link that `path` names from `at`, and what that text names
// from `folder`, into `found`.
void read_link(int folder, int at, const char* path, link_facts& found) {
  char text[4096];
  const ssize_t length = readlinkat(at, path, text, sizeof text);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof text) {
    found.target_text.assign(text, static_cast<std::size_t>(length));
    found.target = status_at(folder, found.target_text.c_str(), true);
  } else {
    found.target = failed_look(length < 0 ? errno : ENAMETOOLONG);
  }
}

// O_DIRECTORY refuses anything but a folder before opening it, so a FIFO
// that took a folder's name is never waited for.
constexpr int folder_open_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

}  // namespace

void descriptor::reset(int number) {
  if (number_ >= 0) {
    ::close(number_);
  }
  number_ = number;
}

bool descriptor::close_checked() {
  const int number = release();
  return number >= 0 && ::close(number) == 0;
}

file_facts facts_of(const descriptor& file) {
  return status_of(file.number());
}

bool change_owner(const descriptor& file, long owner, long group) {
  return fchown(file.number(), owner < 0 ? static_cast<uid_t>(-1) : static_cast<uid_t>(owner),
                group < 0 ? static_cast<gid_t>(-1) : static_cast<gid_t>(group)) == 0;
}

bool change_mode(const descriptor& file, unsigned mode) {
  return fchmod(file.number(), static_cast<mode_t>(mode)) == 0;
}

unsigned new_file_mode() {
  static const unsigned mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<unsigned>(0666 & ~mask);
  }();
  return mode;
}

// The user does not change during a run: asked once.
unsigned running_user() {
  static const unsigned user = static_cast<unsigned>(geteuid());
  return user;
}

// Each account is read once per run, as reading the accounts database
// costs an open and a read of it; at most so many are remembered.
long primary_group_of(unsigned user) {
  constexpr std::size_t most_remembered = 65536;
  static std::mutex mutex;
  static std::map<unsigned, long> known;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = known.find(user);
    if (found != known.end()) {
      return found->second;
    }
  }
  struct passwd account;
  struct passwd* found = nullptr;
  std::vector<char> text(16384);
  const long group =
      getpwuid_r(static_cast<uid_t>(user), &account, text.data(), text.size(), &found) != 0 ||
              found == nullptr
          ? -1
          : static_cast<long>(found->pw_gid);
  const std::lock_guard<std::mutex> lock(mutex);
  if (known.size() < most_remembered) {
    known.emplace(user, group);
  }
  return group;
}

void folder_handle::close() {
  if (number_ >= 0) {
    ::close(number_);
    number_ = -1;
  }
}

bool folder_handle::is_open() const {
  return number_ >= 0;
}

int folder_handle::system_descriptor() const {
  return number_;
}

folder_handle folder_handle::open_named(const std::string& path) {
  folder_handle handle;
  const char* name = path.empty() ? "." : path.c_str();
  handle.number_ = ::open(name, folder_open_flags);
#if defined(O_PATH)
  // A folder this user may enter but not list still holds a menu that can
  // be compiled, as it always could.
  if (handle.number_ < 0 && errno == EACCES) {
    handle.number_ = ::open(name, O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
#endif
  if (handle.number_ < 0) {
    handle.error_ = errno;
  } else {
    handle.facts_ = status_of(handle.number_);
  }
  return handle;
}

folder_handle folder_handle::open_subfolder(const std::string& name) const {
  folder_handle handle;
  handle.number_ = openat(number_, name.c_str(), folder_open_flags | O_NOFOLLOW);
  if (handle.number_ < 0) {
    handle.error_ = errno;
  } else {
    handle.facts_ = status_of(handle.number_);
  }
  return handle;
}

folder_handle folder_handle::open_parent() const {
  return open_subfolder("..");
}

// Opened afresh rather than copied, so that a lock taken through the new
// handle is its own and goes with it, not with the walk's.
folder_handle folder_handle::duplicate() const {
  folder_handle handle;
  handle.number_ = openat(number_, ".", folder_open_flags);
  if (handle.number_ < 0) {
    handle.number_ = fcntl(number_, F_DUPFD_CLOEXEC, 0);
  }
  if (handle.number_ < 0) {
    handle.error_ = errno;
  } else {
    handle.facts_ = facts_;
  }
  return handle;
}

file_facts folder_handle::look(const std::string& name) const {
  return status_at(number_, name.c_str(), false);
}

file_facts folder_handle::look_through(const std::string& name) const {
  return status_at(number_, name.c_str(), true);
}

link_facts folder_handle::look_at_link(const std::string& name) const {
  link_facts found;
#if defined(O_PATH)
  const int link = openat(number_, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (link < 0) {
    found.link = failed_look(errno);
    return found;
  }
  struct stat status;
  found.link =
      fstatat(link, "", &status, AT_EMPTY_PATH) == 0 ? from_status(status) : failed_look(errno);
  if (found.link.type == file_type::link) {
    read_link(number_, link, "", found);
  }
  ::close(link);
#else
  found.link = status_at(number_, name.c_str(), false);
  if (found.link.type == file_type::link) {
    read_link(number_, number_, name.c_str(), found);
  }
#endif
  return found;
}

// A regular file reads and writes the same with O_NONBLOCK or without, so
// its flags are left as they are.
descriptor folder_handle::open_file(const std::string& path, file_access access,
                                    const open_options& options, const file_facts* expected,
                                    file_facts* opened) const {
  descriptor file(openat(number_, path.c_str(), open_flags(access, options),
                         static_cast<mode_t>(options.mode)));
  if (!file.is_open()) {
    return file;
  }
  file_facts facts;
  if (expected != nullptr || opened != nullptr) {
    facts = status_of(file.number());
    if (opened != nullptr) {
      *opened = facts;
    }
  }
  if (expected != nullptr && !facts.same_file_as(*expected)) {
    file.reset();
    errno = file_changed_error;
    return file;
  }
  if (!options.wait && facts.type != file_type::regular) {
    wait_from_now_on(file.number());
  }
  return file;
}

bool folder_handle::may_write(const std::string& name) const {
  return faccessat(number_, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

bool folder_handle::rename(const std::string& from, const std::string& to) const {
  return renameat(number_, from.c_str(), number_, to.c_str()) == 0;
}

bool folder_handle::remove(const std::string& name) const {
  return unlinkat(number_, name.c_str(), 0) == 0 || errno == ENOENT;
}

namespace {

file_type listed_type(unsigned char type) {
#if defined(DT_DIR)
  switch (type) {
    case DT_REG:
      return file_type::regular;
    case DT_DIR:
      return file_type::directory;
    case DT_LNK:
      return file_type::link;
    case DT_UNKNOWN:
      return file_type::absent;
    default:
      return file_type::other;
  }
#else
  (void)type;
  return file_type::absent;
#endif
}

}  // namespace

#if defined(__linux__)

// The entries are read straight through the folder's own descriptor, which
// no one else reads from; a second listing sets its place back to the
// start first.
bool folder_handle::list(std::vector<folder_entry>& entries) const {
  if (listed_ && lseek(number_, 0, SEEK_SET) != 0) {
    return false;
  }
  listed_ = true;
  alignas(8) char buffer[32768];
  for (;;) {
    const ssize_t count = getdents64(number_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      return count == 0;
    }
    for (ssize_t at = 0; at < count;) {
      const dirent64* entry = reinterpret_cast<const dirent64*>(buffer + at);
      const std::string name = entry->d_name;
      if (name != "." && name != "..") {
        entries.push_back({name, listed_type(entry->d_type)});
      }
      at += entry->d_reclen;
    }
  }
}

#else

bool folder_handle::list(std::vector<folder_entry>& entries) const {
  // The listing reads through a descriptor of its own, so that this one's
  // place is left as it is.
  const int number = openat(number_, ".", folder_open_flags);
  if (number < 0) {
    return false;
  }
  DIR* listing = fdopendir(number);
  if (listing == nullptr) {
    const int error = errno;
    ::close(number);
    errno = error;
    return false;
  }
  int error = 0;
  for (;;) {
    // Set afresh before each read: only a failed read, not an earlier call,
    // may leave it set at the end of the listing.
    errno = 0;
    const dirent* entry = readdir(listing);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
#if defined(DT_DIR)
      entries.push_back({name, listed_type(entry->d_type)});
#else
      entries.push_back({name, file_type::absent});
#endif
    }
  }
  closedir(listing);
  errno = error;
  return error == 0;
}

#endif

bool folder_handle::lock(bool wait) const {
  for (;;) {
    if (flock(number_, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) {
      return true;
    }
    if (errno != EINTR) {
      return errno != EWOULDBLOCK;
    }
  }
}

}  // namespace dirbake
