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

const std::string program = environment("DIRBAKE_PROGRAM", DIRBAKE_PROGRAM_PATH);
const std::string launcher = environment("DIRBAKE_LAUNCHER", "");
constexpr auto time_limit = std::chrono::seconds(120);

}  // namespace

std::string environment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return (value != nullptr && *value != '\0') ? value : fallback;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  out.close();
  return out.good();
}

scratch_directory::scratch_directory() {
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

namespace {

// In the child, before the program starts: the settings that a process
// passes on to the programs it runs.
bool apply_in_child(const run_settings& settings) {
  if (settings.umask >= 0) {
    umask(static_cast<mode_t>(settings.umask));
  }
  if (settings.file_size_limit >= 0) {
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
    const gid_t group = static_cast<gid_t>(settings.user);
    if (setgroups(0, nullptr) != 0 || setgid(group) != 0 ||
        setuid(static_cast<uid_t>(settings.user)) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

// A copy of the program in the scratch folder, which every user may enter
// but only its owner list.
std::string reachable_copy(const scratch_directory& directory) {
  const std::string copy = directory.top() + "/dirbake-for-another-user";
  struct stat status;
  if (stat(copy.c_str(), &status) != 0) {
    const std::string command = "cp '" + program + "' '" + copy + "' && chmod 0755 '" + copy +
                                "' && chmod 0711 '" + directory.top() + "'";
    if (std::system(command.c_str()) != 0) {
      ADD_FAILURE() << command;
    }
  }
  return copy;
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
  return directory.run_folder() + "/../stdout";
}

std::string error_path_of(const scratch_directory& directory) {
  return directory.run_folder() + "/../stderr";
}

pid_t spawn(const scratch_directory& directory, const std::vector<std::string>& arguments,
            const run_settings& settings) {
  const std::string output_path = output_path_of(directory);
  const std::string error_path = error_path_of(directory);
  std::vector<std::string> words = settings.wrapper;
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
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    const int input = open("/dev/null", O_RDONLY);
    const int output = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int error = open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input < 0 || output < 0 || error < 0 || chdir(directory.run_folder().c_str()) != 0 ||
        dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(error, 2) < 0 ||
        !apply_in_child(settings)) {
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
int reap(pid_t child, std::chrono::steady_clock::time_point deadline, long& peak_memory_kib) {
  int status = 0;
  struct rusage usage {};
  while (wait4(child, &status, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      wait4(child, &status, 0, &usage);
      ADD_FAILURE() << "the program ran for longer than it should have";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  peak_memory_kib = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

program_result run_program(const scratch_directory& directory,
                           const std::vector<std::string>& arguments,
                           const run_settings& settings) {
  program_result result;
  const pid_t child = spawn(directory, arguments, settings);
  if (child < 0) {
    return result;
  }
  result.exit_status =
      reap(child, std::chrono::steady_clock::now() + time_limit, result.peak_memory_kib);
  result.standard_output = read_file(output_path_of(directory));
  result.standard_error = read_file(error_path_of(directory));
  return result;
}

running_program::running_program(const scratch_directory& directory,
                                 const std::vector<std::string>& arguments,
                                 const run_settings& settings)
    : directory_(directory), child_(spawn(directory, arguments, settings)) {}

running_program::~running_program() {
  if (child_ > 0 && exit_status_ < 0) {
    kill(child_, SIGKILL);
    long peak = 0;
    reap(child_, std::chrono::steady_clock::now() + std::chrono::seconds(10), peak);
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
  if (waitpid(child_, &status, WNOHANG) != child_) {
    return false;
  }
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

int running_program::wait(std::chrono::seconds limit) {
  if (child_ > 0 && exit_status_ < 0) {
    long peak = 0;
    exit_status_ = reap(child_, std::chrono::steady_clock::now() + limit, peak);
  }
  return exit_status_;
}

std::string running_program::standard_output() const {
  return read_file(output_path_of(directory_));
}

std::string running_program::standard_error() const {
  return read_file(error_path_of(directory_));
}

held_folder_lock::held_folder_lock(const std::string& folder) : path_(folder + "/.cache-lock") {
  // Not handed on to the program, which would then hold the lock itself.
  file_ = open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_GE(file_, 0) << path_;
  EXPECT_EQ(flock(file_, LOCK_EX), 0) << path_;
}

held_folder_lock::~held_folder_lock() {
  let_go();
}

void held_folder_lock::let_go(bool name_removed_first) {
  if (file_ >= 0) {
    if (name_removed_first) {
      unlink(path_.c_str());
    }
    close(file_);
    file_ = -1;
  }
}

}  // namespace dirbake::testing
