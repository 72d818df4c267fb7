#include "io/cache_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace dirbake {

namespace {

// A leading dot keeps the file out of a server's listing of the folder.
constexpr const char* temporary_pattern = ".cache-XXXXXX";

// The temporary file of the run under way, where a signal handler finds it.
char pending_temporary[4096];
volatile std::sig_atomic_t temporary_pending = 0;

void forget_pending_temporary() {
  temporary_pending = 0;
}

extern "C" void remove_temporary_and_stop(int signal_number) {
  if (temporary_pending != 0) {
#if defined(_WIN32)
    _unlink(pending_temporary);
#else
    unlink(pending_temporary);
#endif
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

#if defined(_WIN32)

bool replace_file(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

int make_temporary(std::string& name) {
  const int descriptor = mkstemp(name.data());
  if (descriptor >= 0) {
    _setmode(descriptor, _O_BINARY);
  }
  return descriptor;
}

bool remove_file(const std::string& path) {
  return _unlink(path.c_str()) == 0 || errno == ENOENT;
}

void close_descriptor(int descriptor) {
  _close(descriptor);
}

// Windows gives a new file the rights of its folder.
bool give_mode(int, unsigned, long) {
  return true;
}

#else

bool replace_file(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

// No signal may come between the file's making and its being noted down.
int make_temporary(std::string& name) {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  const int descriptor = mkstemp(name.data());
  if (descriptor >= 0) {
    std::memcpy(pending_temporary, name.c_str(), name.size() + 1);
    temporary_pending = 1;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return descriptor;
}

// unlink, not remove: a folder that took the cache's place since it was
// opened stays.
bool remove_file(const std::string& path) {
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

void close_descriptor(int descriptor) {
  close(descriptor);
}

// mkstemp makes the file readable by its owner alone, which would keep a
// server that runs as another user from the menu; the group a folder gave
// the old cache is kept where this user may give it.
bool give_mode(int descriptor, unsigned mode, long group) {
  if (group >= 0 && fchown(descriptor, static_cast<uid_t>(-1), static_cast<gid_t>(group)) != 0) {
    // Not a member of that group: the file keeps the folder's.
  }
  return fchmod(descriptor, static_cast<mode_t>(mode)) == 0;
}

// What a plain creation of a file gives: 0666 less the umask, which can
// only be read by setting it.
mode_t creation_mode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// Opening for writing, without emptying, asks what writing would.
bool may_write(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_NOCTTY);
  if (descriptor < 0) {
    return false;
  }
  close(descriptor);
  return true;
}

#endif

// An existing file is emptied, where a folder lets none be deleted or where
// it is reached through a link; none is made, and a pipe with no reader is
// not waited for.
void empty_in_place(const std::string& path) {
#if defined(_WIN32)
  const int descriptor = _open(path.c_str(), _O_WRONLY | _O_TRUNC);
  if (descriptor >= 0) {
    _close(descriptor);
  }
#else
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_NONBLOCK);
  if (descriptor >= 0) {
    close(descriptor);
  }
#endif
}

}  // namespace

void remove_temporary_files_on_signals() {
#if defined(_WIN32)
  std::signal(SIGINT, remove_temporary_and_stop);
  std::signal(SIGTERM, remove_temporary_and_stop);
#else
  for (const int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
    struct sigaction action {};
    sigaction(signal_number, nullptr, &action);
    // A signal the caller had ignored, as nohup does, stays ignored.
    if (action.sa_handler != SIG_IGN) {
      action.sa_handler = remove_temporary_and_stop;
      sigemptyset(&action.sa_mask);
      action.sa_flags = 0;
      sigaction(signal_number, &action, nullptr);
    }
  }
#endif
}

cache_file::cache_file(std::string folder) : path_(folder + "cache"), folder_(std::move(folder)) {}

cache_file::~cache_file() {
  if (opened_ && !settled_) {
    abandon();
  }
}

// The new cache is made beside the old one, in the same folder, so that a
// rename can put it in place.
bool cache_file::open_beside(unsigned mode, long group) {
  if (folder_.size() + std::strlen(temporary_pattern) >= sizeof pending_temporary) {
    return false;
  }
  std::string name = folder_ + temporary_pattern;
  const int descriptor = make_temporary(name);
  if (descriptor < 0) {
    return false;
  }
  temporary_path_ = name;
  if (!give_mode(descriptor, mode, group) || (stream_ = fdopen(descriptor, "wb")) == nullptr) {
    close_descriptor(descriptor);
    discard_temporary();
    return false;
  }
  return true;
}

void cache_file::discard_temporary() {
  remove_file(temporary_path_);
  forget_pending_temporary();
  temporary_path_.clear();
}

bool cache_file::open_in_place() {
  stream_ = std::fopen(path_.c_str(), "wb");
  return stream_ != nullptr;
}

bool cache_file::open() {
  opened_ = open_somehow();
  return opened_;
}

#if defined(_WIN32)

bool cache_file::open_somehow() {
  struct _stat64 status;
  if (_stat64(path_.c_str(), &status) != 0) {
    return (errno == ENOENT && open_beside(0, -1)) || open_in_place();
  }
  if ((status.st_mode & _S_IFDIR) != 0 || _access(path_.c_str(), 2) != 0) {
    return false;
  }
  return open_beside(0, -1) || open_in_place();
}

#else

bool cache_file::open_somehow() {
  struct stat status;
  if (lstat(path_.c_str(), &status) != 0) {
    return (errno == ENOENT && open_beside(creation_mode(), -1)) || open_in_place();
  }
  if (S_ISDIR(status.st_mode)) {
    return false;
  }
  const bool plain_own_file =
      S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_uid == geteuid();
  if (!plain_own_file) {
    return open_in_place();
  }
  // A read-only cache stays as it is, as it always did.
  if (!may_write(path_)) {
    return false;
  }
  return open_beside(status.st_mode & 07777, static_cast<long>(status.st_gid)) || open_in_place();
}

#endif

bool cache_file::commit() {
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (!closed) {
    return false;
  }
  if (!temporary_path_.empty()) {
    if (!replace_file(temporary_path_, path_)) {
      return false;
    }
    forget_pending_temporary();
    temporary_path_.clear();
  }
  settled_ = true;
  return true;
}

void cache_file::abandon() {
  settled_ = true;
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  const bool written_in_place = temporary_path_.empty();
  if (written_in_place) {
    // What was written goes first: the file may live on under a link's
    // target or another hard link once this name is gone.
    empty_in_place(path_);
  } else {
    discard_temporary();
  }
  // A run that failed leaves no cache, not even an earlier one; one that
  // cannot be deleted is left empty.
  if (!remove_file(path_) && !written_in_place) {
    empty_in_place(path_);
  }
}

}  // namespace dirbake
