#include "io/temporary_files.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace dirbake {

namespace {

// More than the threads a run ever has at once, each with one file.
constexpr int slot_count = 1024;
constexpr std::size_t name_capacity = 64;
#if defined(_WIN32)
// Windows names a file by its path alone.
constexpr std::size_t path_capacity = 1024;
#endif

enum slot_state : int { free_slot, taken, noted };

// All zeros until taken, so that the table is made while compiling and
// takes no memory in a run that makes few files; a free slot's folder is
// never looked at.
struct slot {
  std::atomic<int> state{free_slot};
  int folder = 0;
#if defined(_WIN32)
  char path[path_capacity] = {};
#else
  char name[name_capacity] = {};
  // A lock file, removed only through its lock: see remove_noted().
  bool is_a_lock_file = false;
  int lock_descriptor = 0;
#endif
};

slot slots[slot_count];
std::atomic<bool> ending{false};
// Lasting steps under way on any thread.
std::atomic<int> steps_under_way{0};
std::atomic<bool> termination_succeeds{false};

#if !defined(_WIN32)
// Whether the name still names the file open at `descriptor`.
bool still_names(const slot& noted_file, int descriptor) {
  struct stat named;
  struct stat opened;
  return fstatat(noted_file.folder, noted_file.name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstat(descriptor, &opened) == 0 && named.st_dev == opened.st_dev &&
         named.st_ino == opened.st_ino;
}
#endif

// A lock file is noted from before its lock is taken, its thread perhaps
// still waiting for it: it is removed only where this run holds the lock,
// or takes it now, free, through the run's own descriptor, and the name
// still names that file, as a run lets go of it. So a signal that comes
// just as a wait ends leaves no lock file behind, and one that comes
// while another run holds the file leaves that run's lock alone.
void remove_noted(slot& noted_file) {
#if defined(_WIN32)
  _unlink(noted_file.path);
#else
  if (noted_file.is_a_lock_file && (flock(noted_file.lock_descriptor, LOCK_EX | LOCK_NB) != 0 ||
                                    !still_names(noted_file, noted_file.lock_descriptor))) {
    return;
  }
  unlinkat(noted_file.folder, noted_file.name, 0);
#endif
}

bool a_file_is_being_made() {
  for (const slot& candidate : slots) {
    if (candidate.state.load() == taken) {
      return true;
    }
  }
  return false;
}

void pause_a_moment() {
#if defined(_WIN32)
  Sleep(1);
#else
  const timespec moment = {0, 1000000};
  nanosleep(&moment, nullptr);
#endif
}

// Runs in a signal handler: only calls that are safe there. A thread that
// is making a file or taking a lasting step when the signal comes either
// sees that the run is ending and does nothing, or is waited for here until
// its file is noted or its step done. The wait is bounded: a step held up
// on a slow disk does not keep the run from ending.
void remove_every_noted_file() {
  ending.store(true);
  for (int wait = 0; wait < 2000 && (a_file_is_being_made() || steps_under_way.load() > 0);
       ++wait) {
    pause_a_moment();
  }
  for (slot& candidate : slots) {
    if (candidate.state.load() == noted) {
      remove_noted(candidate);
    }
  }
}

extern "C" void remove_temporary_files_and_end(int signal_number) {
  remove_every_noted_file();
  if (termination_succeeds.load() && (signal_number == SIGINT || signal_number == SIGTERM)) {
    _exit(0);
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

// The step counts itself in before it looks at `ending`, and the handler
// sets `ending` before it counts the steps: so either the step sees the run
// ending, or the handler sees the step and waits for it. Its own thread
// takes no signal meanwhile, so the handler never waits for the thread it
// runs on.
lasting_step::lasting_step() {
#if !defined(_WIN32)
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &mask_before_);
#endif
  steps_under_way.fetch_add(1);
  allowed_ = !ending.load();
}

lasting_step::~lasting_step() {
  steps_under_way.fetch_sub(1);
#if !defined(_WIN32)
  pthread_sigmask(SIG_SETMASK, &mask_before_, nullptr);
#endif
}

bool run_is_ending() {
  return ending.load();
}

// No signal may come between a file's making and its noting on the thread
// that makes it: the handler would not find it.
#if defined(_WIN32)
// Windows has no signal masks to hold.
signals_held_back::signals_held_back() {}
signals_held_back::~signals_held_back() {}
#else
signals_held_back::signals_held_back() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &mask_before_);
}
signals_held_back::~signals_held_back() {
  pthread_sigmask(SIG_SETMASK, &mask_before_, nullptr);
}
#endif

namespace {

int take_slot() {
  for (int index = 0; index < slot_count; ++index) {
    int expected = free_slot;
    if (slots[index].state.compare_exchange_strong(expected, taken)) {
      return index;
    }
  }
  return -1;
}

#if defined(_WIN32)
unsigned long long process_number() {
  return static_cast<unsigned long long>(_getpid());
}
#else
unsigned long long process_number() {
  return static_cast<unsigned long long>(getpid());
}
#endif

// Six letters and digits, different in every call and every process; the
// file is made only where the name is free, so they need not be secret.
std::string random_letters() {
  static std::atomic<std::uint64_t> counter{0};
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uint64_t state =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (process_number() << 32) ^ (counter.fetch_add(1) * 0x9e3779b97f4a7c15ULL);
  state ^= state >> 30;
  state *= 0xbf58476d1ce4e5b9ULL;
  state ^= state >> 27;
  state *= 0x94d049bb133111ebULL;
  state ^= state >> 31;
  std::string letters;
  for (int letter = 0; letter < 6; ++letter) {
    letters += alphabet[state % 62];
    state /= 62;
  }
  return letters;
}

bool fill_slot(slot& noted_file, const folder_handle& folder, const std::string& name) {
#if defined(_WIN32)
  const std::string path = folder.path() + name;
  if (path.size() >= path_capacity) {
    return false;
  }
  std::memcpy(noted_file.path, path.c_str(), path.size() + 1);
#else
  if (name.size() >= name_capacity) {
    return false;
  }
  noted_file.folder = folder.system_descriptor();
  std::memcpy(noted_file.name, name.c_str(), name.size() + 1);
  noted_file.is_a_lock_file = false;
#endif
  return true;
}

}  // namespace

void remove_temporary_files_on_signals(termination how) {
  termination_succeeds.store(how == termination::with_success);
#if defined(_WIN32)
  std::signal(SIGINT, remove_temporary_files_and_end);
  std::signal(SIGTERM, remove_temporary_files_and_end);
#else
  const int ending_signals[] = {
    SIGHUP,
    SIGINT,
    SIGQUIT,
    SIGILL,
    SIGTRAP,
    SIGABRT,
    SIGBUS,
    SIGFPE,
    SIGUSR1,
    SIGSEGV,
    SIGUSR2,
    SIGALRM,
    SIGTERM,
    SIGXCPU,
    SIGVTALRM,
    SIGPROF,
    SIGSYS,
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
#if defined(SIGPOLL)
    SIGPOLL,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
    0
  };
  const auto handle = [](int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    sigaction(signal_number, nullptr, &action);
    if (action.sa_handler != SIG_IGN) {
      action.sa_handler = handler;
      sigemptyset(&action.sa_mask);
      action.sa_flags = 0;
      sigaction(signal_number, &action, nullptr);
    }
  };
  for (const int signal_number : ending_signals) {
    if (signal_number != 0) {
      handle(signal_number, remove_temporary_files_and_end);
    }
  }
#if defined(SIGRTMIN)
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    handle(signal_number, remove_temporary_files_and_end);
  }
#endif
  handle(SIGPIPE, SIG_IGN);
  handle(SIGXFSZ, SIG_IGN);
#endif
}

temporary_file::temporary_file(const folder_handle& folder, const std::string& prefix,
                               file_access access)
    : folder_(folder), access_(access) {
  for (int attempt = 0; attempt < 100 && !file_.is_open(); ++attempt) {
    if (!make(prefix) && error_ != EEXIST) {
      return;
    }
  }
}

temporary_file::~temporary_file() {
  discard();
}

// The file is noted before the signals come back, and given up again if a
// signal on another thread began removing files before that.
bool temporary_file::make(const std::string& prefix) {
  const std::string name = prefix + random_letters();
  [[maybe_unused]] const signals_held_back held;
  slot_ = take_slot();
  if (slot_ < 0 || ending.load() || !fill_slot(slots[slot_], folder_, name)) {
    forget();
    error_ = EMFILE;
    return false;
  }
  open_options options;
  options.create = true;
  options.exclusive = true;
  options.follow_links = false;
  options.mode = 0600;
  file_ = folder_.open_file(name, access_, options);
  if (!file_.is_open()) {
    error_ = errno;
    forget();
    return false;
  }
  name_ = name;
  slots[slot_].state.store(noted);
  if (ending.load()) {
    discard();
    error_ = EINTR;
    return false;
  }
  return true;
}

void temporary_file::forget() {
  if (slot_ >= 0) {
    slots[slot_].state.store(free_slot);
    slot_ = -1;
  }
}

bool temporary_file::put_in_place(const std::string& name) {
  const lasting_step step;
  if (name_.empty() || !step.allowed() || !folder_.rename(name_, name)) {
    return false;
  }
  forget();
  name_.clear();
  return true;
}

void temporary_file::discard() {
  file_.reset();
  if (!name_.empty()) {
    folder_.remove(name_);
    name_.clear();
  }
  forget();
}

noted_file::~noted_file() {
  if (slot_ >= 0) {
    const signals_held_back held;
    forget(held);
  }
}

bool noted_file::note(const signals_held_back& held, const folder_handle& folder,
                      const std::string& name, int lock_descriptor) {
  if (!reserve(held, folder, name)) {
    return false;
  }
  made(held, lock_descriptor);
  return true;
}

// The slot is taken before `ending` is looked at, as a temporary file's is:
// so either the handler waits for the file, or this sees the run ending.
bool noted_file::reserve(const signals_held_back&, const folder_handle& folder,
                         const std::string& name) {
  if (slot_ >= 0) {
    return true;
  }
  slot_ = take_slot();
  if (slot_ < 0) {
    return false;
  }
  if (ending.load() || !fill_slot(slots[slot_], folder, name)) {
    slots[slot_].state.store(free_slot);
    slot_ = -1;
    return false;
  }
  return true;
}

void noted_file::made(const signals_held_back&, int lock_descriptor) {
  if (slot_ < 0) {
    return;
  }
#if !defined(_WIN32)
  slots[slot_].is_a_lock_file = lock_descriptor >= 0;
  slots[slot_].lock_descriptor = lock_descriptor;
#else
  static_cast<void>(lock_descriptor);
#endif
  slots[slot_].state.store(noted);
}

void noted_file::forget(const signals_held_back&) {
  if (slot_ >= 0) {
    slots[slot_].state.store(free_slot);
    slot_ = -1;
  }
}

}  // namespace dirbake
