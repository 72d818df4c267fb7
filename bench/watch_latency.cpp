// Measures how soon `dirbake --watch` puts a new cache in place after a menu
// is saved.
//
//   watch_latency DIRBAKE SITE [FOLDER]
//
// It removes every cache of SITE, starts `DIRBAKE --watch -q -r SITE` and
// waits for its first compile, that is for a cache in every folder that
// holds a menu. Then it saves the menu of FOLDER (SITE by default) 20 times,
// taking turns between writing the file in place and writing a new file
// that is renamed over "menu", as editors do; each save adds an info line
// of its own, so that each changes the compiled cache. The time of a save
// runs from the moment the save has ended to the moment a cache that holds
// the new line is in place, as inotify reports its rename or its close, so
// no fixed wait is part of any figure. It prints the median and the maximum,
// sends SIGTERM, and expects dirbake to end with status 0.
//
// Exits with 0 when every save was compiled in time and dirbake ended
// well, 1 otherwise, and 2 for a usage error.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int save_count = 20;
// Ten times what dirbake is given for a save; past it the save counts as
// missed.
constexpr std::chrono::milliseconds save_deadline{1000};
constexpr std::chrono::seconds first_compile_deadline{60};
constexpr std::chrono::seconds exit_deadline{5};

// The folders below `folder`, itself included, that hold a menu.
void find_menu_folders(const std::string& folder, std::vector<std::string>& found) {
  DIR* entries = opendir(folder.c_str());
  if (entries == nullptr) {
    return;
  }
  std::vector<std::string> subfolders;
  bool holds_menu = false;
  while (const dirent* entry = readdir(entries)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    struct stat status;
    if (lstat((folder + "/" + name).c_str(), &status) != 0) {
      continue;
    }
    if (S_ISDIR(status.st_mode)) {
      subfolders.push_back(name);
    } else if (name == "menu") {
      holds_menu = true;
    }
  }
  closedir(entries);
  if (holds_menu) {
    found.push_back(folder);
  }
  for (const std::string& name : subfolders) {
    find_menu_folders(folder + "/" + name, found);
  }
}

bool read_file(const std::string& path, std::string& bytes) {
  const int descriptor = open(path.c_str(), O_RDONLY);
  if (descriptor < 0) {
    return false;
  }
  bytes.clear();
  char buffer[1 << 16];
  ssize_t count;
  while ((count = read(descriptor, buffer, sizeof buffer)) > 0) {
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  close(descriptor);
  return count == 0;
}

bool write_file(const std::string& path, const std::string& bytes) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (descriptor < 0) {
    return false;
  }
  const bool written =
      write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return close(descriptor) == 0 && written;
}

// The one of `folders` that is `wanted`, however either is spelled.
std::string same_folder(const std::vector<std::string>& folders, const std::string& wanted) {
  struct stat target;
  if (stat(wanted.c_str(), &target) != 0) {
    return "";
  }
  for (const std::string& folder : folders) {
    struct stat status;
    if (stat(folder.c_str(), &status) == 0 && status.st_dev == target.st_dev &&
        status.st_ino == target.st_ino) {
      return folder;
    }
  }
  return "";
}

struct menu_restorer {
  std::string menu;
  std::string original;
  ~menu_restorer() { write_file(menu, original); }
};

class watched_site {
 public:
  explicit watched_site(const std::vector<std::string>& folders)
      : notifications_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const std::string& folder : folders) {
      const int watch =
          inotify_add_watch(notifications_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
      if (watch >= 0) {
        folders_[watch] = folder;
      }
    }
  }
  ~watched_site() { close(notifications_); }
  bool ready(std::size_t folder_count) const {
    return notifications_ >= 0 && folders_.size() == folder_count;
  }
  int descriptor() const { return notifications_; }

  // The folders in which a file "cache" was closed after writing or renamed
  // into place, from the notifications waiting now.
  std::vector<std::string> folders_with_new_cache() {
    std::vector<std::string> folders;
    alignas(inotify_event) char buffer[1 << 16];
    ssize_t count;
    while ((count = read(notifications_, buffer, sizeof buffer)) > 0) {
      for (char* at = buffer; at < buffer + count;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0 && std::strcmp(event->name, "cache") == 0) {
          const auto folder = folders_.find(event->wd);
          if (folder != folders_.end()) {
            folders.push_back(folder->second);
          }
        }
        at += sizeof(inotify_event) + event->len;
      }
    }
    return folders;
  }

 private:
  int notifications_;
  std::map<int, std::string> folders_;
};

enum class waited { notified, child_ended, timed_out };

// Waits until the site has notifications waiting, dirbake has ended or the
// deadline has passed.
waited wait_for(const watched_site& site, int child, clock_type::time_point deadline) {
  pollfd watched[2] = {{site.descriptor(), POLLIN, 0}, {child, POLLIN, 0}};
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
    if (left.count() < 0) {
      return waited::timed_out;
    }
    const int ready = poll(watched, 2, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready < 0) {
      return waited::timed_out;
    }
    if (watched[0].revents != 0) {
      return waited::notified;
    }
    if (watched[1].revents != 0) {
      return waited::child_ended;
    }
  }
}

std::string describe_status(int status) {
  if (WIFEXITED(status)) {
    return "exit status " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return std::string("signal ") + strsignal(WTERMSIG(status));
  }
  return "status " + std::to_string(status);
}

// The writes of a save, each ending when the file holds the new menu: one
// in place, as `echo >> menu` or an editor that keeps the file's identity
// does, and one that writes a new file and renames it over the menu.
bool save_in_place(const std::string& menu, const std::string& bytes) {
  return write_file(menu, bytes);
}

bool save_by_rename(const std::string& folder, const std::string& bytes) {
  const std::string fresh = folder + "/.menu-saved";
  return write_file(fresh, bytes) && rename(fresh.c_str(), (folder + "/menu").c_str()) == 0;
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int usage() {
  std::fprintf(stderr, "usage: watch_latency DIRBAKE SITE [FOLDER]\n");
  return 2;
}

int fail(const char* text, const std::string& detail = "") {
  std::fprintf(stderr, "watch_latency: %s%s\n", text, detail.c_str());
  return 1;
}

class watching_dirbake {
 public:
  watching_dirbake(const char* program, const std::string& site) {
    process_ = fork();
    if (process_ == 0) {
      execl(program, program, "--watch", "-q", "-r", site.c_str(), static_cast<char*>(nullptr));
      std::fprintf(stderr, "watch_latency: cannot run %s: %s\n", program, std::strerror(errno));
      _exit(127);
    }
    if (process_ > 0) {
      ending_ = static_cast<int>(syscall(SYS_pidfd_open, process_, 0));
    }
  }
  // Leaves no dirbake behind, whatever went wrong.
  ~watching_dirbake() {
    if (process_ > 0 && !ended_) {
      kill(process_, SIGKILL);
      waitpid(process_, nullptr, 0);
    }
    if (ending_ >= 0) {
      close(ending_);
    }
  }
  bool started() const { return process_ > 0 && ending_ >= 0; }
  int ending_descriptor() const { return ending_; }
  int reap() {
    int status = 0;
    waitpid(process_, &status, 0);
    ended_ = true;
    return status;
  }
  void terminate() const { kill(process_, SIGTERM); }
  bool ends_within(std::chrono::milliseconds time) const {
    pollfd ending = {ending_, POLLIN, 0};
    int ready;
    while ((ready = poll(&ending, 1, static_cast<int>(time.count()))) < 0 && errno == EINTR) {
    }
    return ready > 0;
  }

 private:
  pid_t process_ = -1;
  int ending_ = -1;
  bool ended_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    return usage();
  }
  const char* program = argv[1];
  const std::string site = argv[2];
  std::vector<std::string> folders;
  find_menu_folders(site, folders);
  // FOLDER by the path the walk found it under, which is the path the
  // notifications name.
  const std::string folder = same_folder(folders, argc > 3 ? argv[3] : site);
  if (folder.empty()) {
    return fail("no menu in ", argc > 3 ? argv[3] : site);
  }
  const std::string menu = folder + "/menu";
  std::string original;
  if (!read_file(menu, original)) {
    return fail("cannot read ", menu);
  }
  // Put back however the run ends, once dirbake is gone, so that no
  // compile of it is under way then.
  const menu_restorer restorer{menu, original};
  for (const std::string& each : folders) {
    if (unlink((each + "/cache").c_str()) != 0 && errno != ENOENT) {
      return fail("cannot remove the cache of ", each);
    }
  }
  // Watched before dirbake starts, so that no cache of its first compile
  // goes unseen.
  watched_site watched(folders);
  if (!watched.ready(folders.size())) {
    return fail("cannot watch the folders of ", site);
  }

  watching_dirbake dirbake(program, site);
  if (!dirbake.started()) {
    return fail("cannot start ", program);
  }
  std::set<std::string> waiting(folders.begin(), folders.end());
  const auto first_deadline = clock_type::now() + first_compile_deadline;
  while (!waiting.empty()) {
    const waited outcome = wait_for(watched, dirbake.ending_descriptor(), first_deadline);
    if (outcome == waited::child_ended) {
      return fail("dirbake ended before its first compile was done, with ",
                  describe_status(dirbake.reap()));
    }
    if (outcome == waited::timed_out) {
      return fail("no first compile within a minute; folders still without a cache: ",
                  std::to_string(waiting.size()));
    }
    for (const std::string& done : watched.folders_with_new_cache()) {
      waiting.erase(done);
    }
  }

  std::vector<double> in_place;
  std::vector<double> by_rename;
  std::string cache;
  for (int save = 1; save <= save_count; ++save) {
    const std::string marker = "watch save " + std::to_string(save);
    const std::string bytes = original + "\n: " + marker + "\n";
    const bool renamed = save % 2 == 0;
    if (!(renamed ? save_by_rename(folder, bytes) : save_in_place(menu, bytes))) {
      return fail("cannot save ", menu);
    }
    const auto saved = clock_type::now();
    // The compiled info line, "i" and the text up to a tab.
    const std::string compiled = "i" + marker + "\t";
    bool in_cache = false;
    while (!in_cache) {
      const waited outcome = wait_for(watched, dirbake.ending_descriptor(), saved + save_deadline);
      if (outcome == waited::child_ended) {
        return fail("dirbake ended while watching, with ", describe_status(dirbake.reap()));
      }
      if (outcome == waited::timed_out) {
        return fail("no new cache within a second of save ", std::to_string(save));
      }
      const auto noticed = clock_type::now();
      for (const std::string& done : watched.folders_with_new_cache()) {
        // A cache of an earlier save, or of a half-written menu, is not it.
        if (done == folder && read_file(folder + "/cache", cache) &&
            cache.find(compiled) != std::string::npos) {
          const std::chrono::duration<double, std::milli> took = noticed - saved;
          (renamed ? by_rename : in_place).push_back(took.count());
          in_cache = true;
          break;
        }
      }
    }
  }
  dirbake.terminate();
  if (!dirbake.ends_within(exit_deadline)) {
    return fail("dirbake did not end within five seconds of SIGTERM");
  }
  const int status = dirbake.reap();
  std::vector<double> all = in_place;
  all.insert(all.end(), by_rename.begin(), by_rename.end());
  std::printf(
      "median %.1f ms, max %.1f ms over %d saves (in place: median %.1f ms, renamed over"
      " menu: median %.1f ms)\n",
      median_of(all), *std::max_element(all.begin(), all.end()), save_count, median_of(in_place),
      median_of(by_rename));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return fail("after SIGTERM dirbake ended with ", describe_status(status));
  }
  return 0;
}
