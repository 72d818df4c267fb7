// Runs the built dirbake as a user would: in a folder of its own, with its
// console output caught in files, bounded in time.
//
// DIRBAKE_PROGRAM names the program to run (the build's own by default);
// DIRBAKE_LAUNCHER, when set, runs it (as "wine" does a Windows build).
// Without one, run_program starts it through the measuring launcher, which
// tells the program's own peak memory.
#ifndef DIRBAKE_PROGRAM_RUNNER_H
#define DIRBAKE_PROGRAM_RUNNER_H

#include <chrono>
#include <string>
#include <vector>

namespace dirbake::testing {

// The value of an environment variable, or `fallback` when it is unset or empty.
std::string environment(const char* name, const char* fallback);

std::string read_file(const std::string& path);
// Returns false when the file could not be written whole.
bool write_file(const std::string& path, const std::string& bytes);

// A fresh folder, removed with all it holds when the object goes, also when
// a test fails.
class scratch_directory {
 public:
  scratch_directory();
  ~scratch_directory();
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;

  // The folder the program runs in; the console output is kept beside it.
  const std::string& run_folder() const { return run_folder_; }
  // The folder that holds it, and that nothing of the run's tree lies in.
  const std::string& top() const { return top_; }

 private:
  std::string top_;
  std::string run_folder_;
};

struct program_result {
  std::string standard_output;
  std::string standard_error;
  int exit_status = -1;
  // The program's own peak resident memory, with that of any wrapper that
  // runs it; -1 where it cannot be told (see why_memory_is_not_measured).
  long peak_memory_kib = -1;
};

bool program_has_launcher();
// Why run_program cannot tell the program's own peak memory, or "" where
// it can: a test of memory skips with this.
std::string why_memory_is_not_measured();
// The program the tests run, and the copy of it that another user can
// reach, made in `directory`'s top folder.
const std::string& program_path();
std::string reachable_copy(const scratch_directory& directory);

// nss_wrapper, which shows a program the accounts of a passwd and a group
// file of a test's own, so that no account is made on the host; empty where
// it is not installed.
const std::string& nss_wrapper_library();
// The environment that shows those accounts to a program run with it: the
// variables, as `env` takes them. A sanitized build's runtime is let come
// after the library, which asks nothing of it.
std::vector<std::string> test_accounts_environment(const std::string& passwd,
                                                   const std::string& group);

// What the program is run with besides its arguments.
struct run_settings {
  // A command that runs the program, which is then its next word.
  std::vector<std::string> wrapper;
  // A user to run as, where this process may become it (as root). The
  // program is run from a copy that user can reach, as the build may lie
  // in a folder only its owner may enter.
  int user = -1;
  int umask = -1;
  // Bytes; a write past it fails, as on a full disk.
  long file_size_limit = -1;
};

program_result run_program(const scratch_directory& directory,
                           const std::vector<std::string>& arguments, const run_settings& settings);
program_result run_program(const scratch_directory& directory,
                           const std::vector<std::string>& arguments = {},
                           const std::vector<std::string>& wrapper = {});

// The program started in the background, for a test that acts while it
// runs; killed when it goes, if it has not ended.
class running_program {
 public:
  running_program(const scratch_directory& directory, const std::vector<std::string>& arguments,
                  const run_settings& settings = {});
  ~running_program();
  running_program(const running_program&) = delete;
  running_program& operator=(const running_program&) = delete;

  int process() const { return child_; }
  void send(int signal_number) const;
  bool has_ended();
  // The exit status, as run_program gives it, once the program ended; it
  // is killed at `limit`, which fails the test.
  int wait(std::chrono::seconds limit = std::chrono::seconds(60));
  // What it printed so far.
  std::string standard_output() const;
  std::string standard_error() const;

 private:
  const scratch_directory& directory_;
  int child_;
  int exit_status_ = -1;
};

// Another program holding a folder's lock, as a second run or an admin's
// script with flock(1) on DIR/.cache-lock does, and letting go as the lock's
// protocol says: the name removed first, or, as a careless script does,
// only the file closed.
class held_folder_lock {
 public:
  explicit held_folder_lock(const std::string& folder);
  ~held_folder_lock();
  held_folder_lock(const held_folder_lock&) = delete;
  held_folder_lock& operator=(const held_folder_lock&) = delete;

  void let_go(bool name_removed_first = true);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int file_ = -1;
};

}  // namespace dirbake::testing

#endif  // DIRBAKE_PROGRAM_RUNNER_H
