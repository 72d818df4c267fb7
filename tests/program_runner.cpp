/*
 * Forks a child that runs a program with its output sent to two files in a scratch folder, waits
 * for it against a deadline and reads the files back. Both ways of running share spawn and reap:
 * run_program blocks until the child ends and can collect peak memory over a pipe, while
 * running_program keeps the process id so that a test can signal, poll or wait. The scratch folder
 * must outlive the run, and the next run in the same folder overwrites the output files. Trouble
 * in the harness itself is reported as a test failure, not thrown.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace dirbake::testing {

namespace {

// Read once at start-up, so a test that changes the variable later does not change which program
// runs.
const std::string program = environment("DIRBAKE_PROGRAM", DIRBAKE_PROGRAM_PATH);
const std::string launcher = environment("DIRBAKE_LAUNCHER", "");
const std::string measuring_launcher = DIRBAKE_MEASURING_LAUNCHER_PATH;
constexpr auto time_limit = std::chrono::seconds(120);

}  // namespace

std::string environment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return (value != nullptr && *value != '\0') ? value : fallback;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  // Buffered bytes may reach the disk only on closing, so the state is checked after it; a full
  // disk could otherwise go unnoticed.
  out.close();
  return out.good();
}

scratch_directory::scratch_directory() {
  // mkdtemp replaces the six X's in place, so top_ then holds the folder's real name.
  top_ = environment("TMPDIR", "/tmp") + "/dirbake-test-XXXXXX";
  if (mkdtemp(top_.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  }
  run_folder_ = top_ + "/run";
  if (mkdir(run_folder_.c_str(), 0755) != 0) {
    ADD_FAILURE() << "mkdir " << run_folder_ << ": " << std::strerror(errno);
  }
}

scratch_directory::~scratch_directory() {
  const std::string command = "rm -rf '" + top_ + "'";
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << command;
  }
}

bool program_has_launcher() {
  return !launcher.empty();
}

std::string why_memory_is_not_measured() {
  if (!launcher.empty()) {
    return "DIRBAKE_LAUNCHER runs the program, and its own memory would count as the "
           "program's";
  }
  if (access(measuring_launcher.c_str(), X_OK) != 0) {
    return "the measuring launcher " + measuring_launcher + " cannot be run";
  }
  return "";
}

namespace {

// In the child, before the program starts: the settings that a process
// passes on to the programs it runs.
bool apply_in_child(const run_settings& settings) {
  // 0 is a valid umask and a valid user, so a negative value marks a setting as not given.
  if (settings.umask >= 0) {
    umask(static_cast<mode_t>(settings.umask));
  }
  if (settings.file_size_limit >= 0) {
    // Soft and hard limit are set alike, so an unprivileged program cannot raise its own limit
    // again.
    const rlimit limit{static_cast<rlim_t>(settings.file_size_limit),
                       static_cast<rlim_t>(settings.file_size_limit)};
    // Writing past the limit then fails with EFBIG instead of ending the
    // program, as a full disk's writes fail.
    signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      return false;
    }
  }
  if (settings.user >= 0) {
    // The user's number serves as the group's too. The groups change before the user, since a
    // process that has given up root may no longer change them.
    const gid_t group = static_cast<gid_t>(settings.user);
    if (setgroups(0, nullptr) != 0 || setgid(group) != 0 ||
        setuid(static_cast<uid_t>(settings.user)) != 0) {
      return false;
    }
  }
  return true;
}

// A copy of `original` in the scratch folder, which every user may enter
// but only its owner list.
std::string reachable_copy_of(const std::string& original, const std::string& name,
                              const scratch_directory& directory) {
  const std::string copy = directory.top() + "/" + name;
  struct stat status;
  // The copy is made once for each scratch folder; later runs there find it and reuse it.
  if (stat(copy.c_str(), &status) != 0) {
    const std::string command = "cp '" + original + "' '" + copy + "' && chmod 0755 '" + copy +
                                "' && chmod 0711 '" + directory.top() + "'";
    if (std::system(command.c_str()) != 0) {
      ADD_FAILURE() << command;
    }
  }
  return copy;
}

}  // namespace

std::string reachable_copy(const scratch_directory& directory) {
  return reachable_copy_of(program, "dirbake-for-another-user", directory);
}

const std::string& program_path() {
  return program;
}

program_result run_program(const scratch_directory& directory,
                           const std::vector<std::string>& arguments,
                           const std::vector<std::string>& wrapper) {
  run_settings settings;
  settings.wrapper = wrapper;
  return run_program(directory, arguments, settings);
}

namespace {

std::string output_path_of(const scratch_directory& directory) {
  // The path leads out of the run folder to its parent, so the program does not find its own
  // output among its files.
  return directory.run_folder() + "/../stdout";
}

std::string error_path_of(const scratch_directory& directory) {
  return directory.run_folder() + "/../stderr";
}

// With `report` open, the program is started by the measuring launcher,
// which writes its peak memory there.
pid_t spawn(const scratch_directory& directory, const std::vector<std::string>& arguments,
            const run_settings& settings, int report = -1) {
  const std::string output_path = output_path_of(directory);
  const std::string error_path = error_path_of(directory);
  // The order is launcher, wrapper, program, arguments. With report 5, wrapper {"strace", "-f"},
  // argument "x" and no ASAN_OPTIONS set, the words are: measuring launcher, 5, env,
  // ASAN_OPTIONS=detect_leaks=0, strace, -f, program, x.
  std::vector<std::string> words;
  if (report >= 0) {
    // The child has already become the other user when it executes this first word, so the
    // launcher needs a reachable copy as well.
    words.push_back(settings.user >= 0
                        ? reachable_copy_of(measuring_launcher,
                                            "measuring-launcher-for-another-user", directory)
                        : measuring_launcher);
    words.push_back(std::to_string(report));
  }
  if (!settings.wrapper.empty() && settings.wrapper.front() == "strace") {
    // A sanitized build's leak check stops the program with a failure
    // under ptrace, which it cannot use while strace does.
    const std::string sanitizer_options = environment("ASAN_OPTIONS", "");
    words.push_back("env");
    words.push_back("ASAN_OPTIONS=" + sanitizer_options + (sanitizer_options.empty() ? "" : ":") +
                    "detect_leaks=0");
  }
  words.insert(words.end(), settings.wrapper.begin(), settings.wrapper.end());
  if (!launcher.empty()) {
    words.push_back(launcher);
  }
  if (settings.user >= 0) {
    // A shell finds a folder by its whole path: the user must be able to
    // pass through the scratch folder to the run folder.
    chmod(directory.top().c_str(), 0711);
  }
  words.push_back(settings.user >= 0 ? reachable_copy(directory) : program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  // These pointers lead into the strings of `words`, which must not change or go away before
  // execvp; the null pointer ends the list.
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    // Reading standard input gives end of file at once, so the program cannot wait on a terminal.
    const int input = open("/dev/null", O_RDONLY);
    const int output = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int error = open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The files are opened and the folder entered before the settings apply, while the child still
    // has this process's rights. Clearing the close-on-exec flag affects only the child's
    // descriptor and lets the launcher inherit the pipe.
    if (input < 0 || output < 0 || error < 0 || chdir(directory.run_folder().c_str()) != 0 ||
        dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(error, 2) < 0 ||
        (report >= 0 && fcntl(report, F_SETFD, 0) != 0) || !apply_in_child(settings)) {
      // _exit skips the exit handlers and buffered output copied from the test process, which
      // would otherwise run or appear twice. As in a shell, 126 tells that the setup failed and
      // 127 that the program could not be executed.
      _exit(126);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (child < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
  }
  return child;
}

// Waits for the child at most until `deadline`, then kills it.
int reap(pid_t child, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      // SIGKILL cannot be caught, so this wait is short; it collects the child and its status.
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the program ran for longer than it should have";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A signal's number is added to 128, as a shell does: exit code 3 gives 3, and a child killed by
  // SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What the measuring launcher wrote, once it has ended; -1 where it wrote
// nothing, as when the run was killed.
long read_peak(int report) {
  // One byte is kept back so that the text always ends in a null for strtol.
  char figure[32] = {};
  const ssize_t count = read(report, figure, sizeof figure - 1);
  close(report);
  char* end = nullptr;
  const long peak = count > 0 ? std::strtol(figure, &end, 10) : -1;
  // The newline shows that the figure arrived whole: "2048\n" gives 2048, while "2048" or "0\n"
  // gives -1. `end` is looked at only after a successful read, as it is null otherwise.
  return count > 0 && *end == '\n' && peak > 0 ? peak : -1;
}

}  // namespace

const std::string& nss_wrapper_library() {
  // The search runs on the first call only, and the first readable path wins.
  static const std::string found = [] {
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/libnss_wrapper.so",
                             "/usr/lib/aarch64-linux-gnu/libnss_wrapper.so",
                             "/usr/lib64/libnss_wrapper.so", "/usr/lib/libnss_wrapper.so"}) {
      if (access(path, R_OK) == 0) {
        return std::string(path);
      }
    }
    return std::string();
  }();
  return found;
}

std::vector<std::string> test_accounts_environment(const std::string& passwd,
                                                   const std::string& group) {
  const std::string sanitizer_options = environment("ASAN_OPTIONS", "");
  return {"LD_PRELOAD=" + nss_wrapper_library(), "NSS_WRAPPER_PASSWD=" + passwd,
          "NSS_WRAPPER_GROUP=" + group,
          // A library opened with RTLD_DEEPBIND, as nss_wrapper opens the C
          // library, stops a sanitized program.
          "NSS_WRAPPER_DISABLE_DEEPBIND=1",
          "ASAN_OPTIONS=" + sanitizer_options + (sanitizer_options.empty() ? "" : ":") +
              "verify_asan_link_order=0"};
}

program_result run_program(const scratch_directory& directory,
                           const std::vector<std::string>& arguments,
                           const run_settings& settings) {
  program_result result;
  // The launcher writes a few bytes, which the pipe holds until they are
  // read after it ends; the pipe's ends are not left to other runs.
  int report[2] = {-1, -1};
  // If the pipe cannot be made, both ends stay -1 and the program runs unmeasured.
  if (why_memory_is_not_measured().empty() && pipe2(report, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
  }
  const pid_t child = spawn(directory, arguments, settings, report[1]);
  // This process must give up its writing end, or the pipe would never show end of file.
  if (report[1] >= 0) {
    close(report[1]);
  }
  if (child < 0) {
    if (report[0] >= 0) {
      close(report[0]);
    }
    return result;
  }
  result.exit_status = reap(child, std::chrono::steady_clock::now() + time_limit);
  if (report[0] >= 0) {
    // A process left over from a killed run may still hold the writing end; a blocking read would
    // then hang past the time limit.
    fcntl(report[0], F_SETFL, O_NONBLOCK);
    result.peak_memory_kib = read_peak(report[0]);
  }
  result.standard_output = read_file(output_path_of(directory));
  result.standard_error = read_file(error_path_of(directory));
  return result;
}

running_program::running_program(const scratch_directory& directory,
                                 const std::vector<std::string>& arguments,
                                 const run_settings& settings)
    : directory_(directory), child_(spawn(directory, arguments, settings)) {}

running_program::~running_program() {
  // A negative exit_status_ means that the child has not been collected yet. Afterwards its number
  // may belong to another process, and kill with -1, from a failed fork, would reach every process
  // this user may signal.
  if (child_ > 0 && exit_status_ < 0) {
    kill(child_, SIGKILL);
    reap(child_, std::chrono::steady_clock::now() + std::chrono::seconds(10));
  }
}

void running_program::send(int signal_number) const {
  if (child_ > 0 && exit_status_ < 0) {
    kill(child_, signal_number);
  }
}

bool running_program::has_ended() {
  if (child_ <= 0 || exit_status_ >= 0) {
    return true;
  }
  int status = 0;
  // A child's status can be collected only once, so it is stored for a later wait().
  if (waitpid(child_, &status, WNOHANG) != child_) {
    return false;
  }
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

int running_program::wait(std::chrono::seconds limit) {
  // Repeated calls return the stored status; after a failed fork it stays -1.
  if (child_ > 0 && exit_status_ < 0) {
    exit_status_ = reap(child_, std::chrono::steady_clock::now() + limit);
  }
  return exit_status_;
}

std::string running_program::standard_output() const {
  // The child creates the file itself, so just after the start this may be empty or still hold an
  // earlier run's output.
  return read_file(output_path_of(directory_));
}

std::string running_program::standard_error() const {
  return read_file(error_path_of(directory_));
}

held_folder_lock::held_folder_lock(const std::string& folder) : path_(folder + "/.cache-lock") {
  // Not handed on to the program, which would then hold the lock itself.
  file_ = open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_GE(file_, 0) << path_;
  // This blocks for as long as another process holds the lock.
  EXPECT_EQ(flock(file_, LOCK_EX), 0) << path_;
}

held_folder_lock::~held_folder_lock() {
  // This does nothing if the test has let go already, since file_ is then -1.
  let_go();
}

void held_folder_lock::let_go(bool name_removed_first) {
  if (file_ >= 0) {
    // The name goes while the lock is still held, so no other process can have gained the lock on
    // this file by then. One that waits on it gets a file without a name, and the next to open the
    // path creates a new one.
    if (name_removed_first) {
      unlink(path_.c_str());
    }
    // Closing the descriptor is what releases the lock.
    close(file_);
    file_ = -1;
  }
}

}  // namespace dirbake::testing
