// Folders as paths, on Windows: it has no descriptors for folders, no
// owners in the POSIX sense and no links that its C library shows, so a
// folder is reached by its path and every file in it by that path joined
// to its name, as the program always did there.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <dirent.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <utility>

#include "io/folder_handle.h"

namespace dirbake {

namespace {

bool is_absolute(const std::string& path) {
  return (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
         (path.size() > 1 && path[1] == ':');
}

std::string joined(const std::string& folder, const std::string& name) {
  return is_absolute(name) ? name : folder + name;
}

std::string with_separator(const std::string& path) {
  if (path.empty() || path.back() == '/' || path.back() == '\\' || path.back() == ':') {
    return path;
  }
  return path + "/";
}

// Windows gives a file no inode number, so a file is told by its full
// path instead: enough to tell one folder from another.
unsigned long long identity_of(const std::string& path) {
  char full[4096];
  const std::string name = path.empty() ? "." : path;
  if (_fullpath(full, name.c_str(), sizeof full) == nullptr) {
    return std::hash<std::string>()(name);
  }
  std::string folded = full;
  for (char& letter : folded) {
    letter =
        letter == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  }
  while (folded.size() > 3 && folded.back() == '/') {
    folded.pop_back();
  }
  return std::hash<std::string>()(folded);
}

file_facts from_status(const struct _stat64& status) {
  file_facts facts;
  if ((status.st_mode & _S_IFDIR) != 0) {
    facts.type = file_type::directory;
  } else if ((status.st_mode & _S_IFREG) != 0) {
    facts.type = file_type::regular;
  } else {
    facts.type = file_type::other;
  }
  facts.size = static_cast<long long>(status.st_size);
  // The user's own bits alone: the C library repeats them for the group and
  // for others, which here mean nothing.
  facts.mode = static_cast<unsigned>(status.st_mode & 0700);
  facts.links = static_cast<unsigned long>(status.st_nlink);
  facts.modified = static_cast<long long>(status.st_mtime) * 1000000000LL;
  facts.changed = static_cast<long long>(status.st_ctime) * 1000000000LL;
  return facts;
}

file_facts look_by_path(const std::string& path) {
  struct _stat64 status;
  if (_stat64(path.empty() ? "." : path.c_str(), &status) != 0) {
    file_facts facts;
    facts.error = errno;
    return facts;
  }
  file_facts facts = from_status(status);
  facts.inode = identity_of(path);
  return facts;
}

int open_flags(file_access access, const open_options& options) {
  int flags = _O_BINARY | _O_NOINHERIT;
  switch (access) {
    case file_access::read:
      flags |= _O_RDONLY;
      break;
    case file_access::write:
      flags |= _O_WRONLY;
      break;
    case file_access::read_and_write:
      flags |= _O_RDWR;
      break;
  }
  if (options.create) {
    flags |= _O_CREAT | (options.exclusive ? _O_EXCL : 0);
  }
  return flags;
}

}  // namespace

void descriptor::reset(int number) {
  if (number_ >= 0) {
    _close(number_);
  }
  number_ = number;
}

bool descriptor::close_checked() {
  const int number = release();
  return number >= 0 && _close(number) == 0;
}

file_facts facts_of(const descriptor& file) {
  struct _stat64 status;
  if (_fstat64(file.number(), &status) != 0) {
    file_facts facts;
    facts.error = errno;
    return facts;
  }
  return from_status(status);
}

bool change_owner(const descriptor&, long, long) {
  return true;
}

// A new file on Windows takes the rights of its folder.
bool change_mode(const descriptor&, unsigned) {
  return true;
}

unsigned new_file_mode() {
  return 0666;
}

unsigned running_user() {
  return 0;
}

long primary_group_of(unsigned) {
  return -1;
}

// Nothing to close: an open folder here is only its path, marked open by
// a number that is no descriptor.
void folder_handle::close() {
  number_ = -1;
}

bool folder_handle::is_open() const {
  return number_ >= 0;
}

int folder_handle::system_descriptor() const {
  return -1;
}

namespace {

// The C library's stat fails on a folder's path that ends in a separator,
// but for a drive's root.
std::string without_separator(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\') &&
         !(path.size() == 3 && path[1] == ':')) {
    path.pop_back();
  }
  return path;
}

}  // namespace

folder_handle folder_handle::open_named(const std::string& path) {
  folder_handle handle;
  const file_facts facts = look_by_path(without_separator(path));
  if (facts.type != file_type::directory) {
    handle.error_ = facts.exists() ? ENOTDIR : facts.error;
    return handle;
  }
  handle.number_ = 0;
  handle.facts_ = facts;
  handle.path_ = with_separator(path);
  return handle;
}

folder_handle folder_handle::open_subfolder(const std::string& name) const {
  return open_named(path_ + name);
}

folder_handle folder_handle::open_parent() const {
  return open_named(path_ + "..");
}

folder_handle folder_handle::duplicate() const {
  folder_handle handle;
  handle.number_ = number_;
  handle.error_ = error_;
  handle.facts_ = facts_;
  handle.path_ = path_;
  return handle;
}

file_facts folder_handle::look(const std::string& name) const {
  return look_by_path(joined(path_, name));
}

file_facts folder_handle::look_through(const std::string& name) const {
  return look(name);
}

link_facts folder_handle::look_at_link(const std::string& name) const {
  link_facts found;
  found.link = look(name);
  return found;
}

descriptor folder_handle::open_file(const std::string& path, file_access access,
                                    const open_options& options, const file_facts*,
                                    file_facts* opened) const {
  descriptor file(
      _open(joined(path_, path).c_str(), open_flags(access, options), _S_IREAD | _S_IWRITE));
  if (file.is_open() && opened != nullptr) {
    *opened = facts_of(file);
  }
  return file;
}

bool folder_handle::may_write(const std::string& name) const {
  return _access(joined(path_, name).c_str(), 2) == 0;
}

bool folder_handle::rename(const std::string& from, const std::string& to) const {
  return MoveFileExA(joined(path_, from).c_str(), joined(path_, to).c_str(),
                     MOVEFILE_REPLACE_EXISTING) != 0;
}

bool folder_handle::remove(const std::string& name) const {
  return _unlink(joined(path_, name).c_str()) == 0 || errno == ENOENT;
}

bool folder_handle::list(std::vector<folder_entry>& entries) const {
  DIR* listing = opendir(path_.empty() ? "." : path_.c_str());
  if (listing == nullptr) {
    return false;
  }
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(listing);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      entries.push_back({name, file_type::absent});
    }
  }
  closedir(listing);
  errno = error;
  return error == 0;
}

bool folder_handle::lock(bool) const {
  return true;
}

}  // namespace dirbake
