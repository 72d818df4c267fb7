// A run stopped by a signal leaves no temporary file behind, whichever
// signal it is and whichever thread made the file; SIGPIPE and SIGXFSZ do
// not stop it at all, so that their errors come back as failed writes.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end_support.h"
#include "program_runner.h"

namespace {

using dirbake::testing::program_result;
using dirbake::testing::running_program;
using dirbake::testing::scratch_directory;

// A folder that cannot be opened gives the same empty list as one without matches, so callers
// cannot tell the two apart.
std::vector<std::string> temporary_files_in(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* listing = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test.
      if (std::string(entry->d_name).rfind(".cache-", 0) == 0) {
        names.push_back(entry->d_name);
      }
    }
    closedir(listing);
  }
  return names;
}

// Opens the FIFO for writing once the program opened it for reading.
int writer_of(const std::string& fifo, const std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Without O_NONBLOCK the open would block until a reader came, and the deadline could not be
    // checked; with it, a FIFO that has no reader fails at once with ENXIO.
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    // ENXIO alone is worth another try. Any other error, or a passed deadline, returns the
    // negative descriptor for the caller to check.
    if (writer >= 0 || errno != ENXIO || std::chrono::steady_clock::now() > deadline) {
      return writer;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool made_its_temporary_file(const std::string& folder,
                             const std::chrono::steady_clock::time_point deadline) {
  // The folder is looked at before the clock, so a file already there counts even when the
  // deadline has passed.
  while (temporary_files_in(folder).empty()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct signal_case {
  const char* name;
  int number;
  // Chooses both the expected exit status and whether a finished cache must exist afterwards.
  bool ends_the_run;
};

// GoogleTest prints the parameter through this operator, so a failure shows the signal's name.
std::ostream& operator<<(std::ostream& out, const signal_case& c) {
  return out << c.name;
}

const signal_case signals[] = {
    {"hangup", SIGHUP, true},
    {"interrupt", SIGINT, true},
    {"quit", SIGQUIT, true},
    {"terminate", SIGTERM, true},
    {"user_1", SIGUSR1, true},
    {"user_2", SIGUSR2, true},
    {"alarm", SIGALRM, true},
    {"virtual_alarm", SIGVTALRM, true},
    {"profiling", SIGPROF, true},
    {"processor_time", SIGXCPU, true},
    {"abort", SIGABRT, true},
    {"real_time_first", SIGRTMIN, true},
    {"real_time_last", SIGRTMAX, true},
    {"broken_pipe", SIGPIPE, false},
    {"file_size", SIGXFSZ, false},
};

class interrupted_run : public ::testing::TestWithParam<signal_case> {};

// Two folders whose menus are FIFOs, compiled on two threads: each run has
// made its new cache and waits for the rest of its menu when the signal
// comes.
TEST_P(interrupted_run, leaves_no_temporary_file) {
  if (dirbake::testing::windows_program) {
    GTEST_SKIP() << "signals and FIFOs are POSIX matters";
  }
  if (dirbake::testing::program_has_launcher()) {
    GTEST_SKIP() << "the launcher, not the program, would take the signal";
  }
  const signal_case& c = GetParam();
  const scratch_directory scratch;
  const std::vector<std::string> folders = {scratch.run_folder() + "/a",
                                            scratch.run_folder() + "/b"};
  for (const std::string& folder : folders) {
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((folder + "/menu").c_str(), 0644), 0);
  }
  // Two jobs let both menus be open at once; a single one would stay waiting on the first FIFO.
  running_program run(scratch, {"-j", "2", "a", "b"});
  // One deadline covers all the waits below, so together they take about 30 seconds at most, not
  // 30 each.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::vector<int> writers;
  for (const std::string& folder : folders) {
    const int writer = writer_of(folder + "/menu", deadline);
    ASSERT_GE(writer, 0) << "the program never opened " << folder << "/menu";
    writers.push_back(writer);
    // The writer stays open after these 7 bytes, so the reader sees no end of file and keeps
    // waiting.
    ASSERT_EQ(write(writer, "name=A\n", 7), 7);
  }
  // A signal sent before both files exist would let the test pass without any cleanup.
  for (const std::string& folder : folders) {
    ASSERT_TRUE(made_its_temporary_file(folder, deadline)) << folder;
  }

  run.send(c.number);
  // A run that survives needs end of file on its menus to finish. For the other signals the
  // writers stay open during the wait, so end of input cannot be what ends the run.
  if (!c.ends_the_run) {
    for (const int writer : writers) {
      close(writer);
    }
  }
  const int status = run.wait();
  for (const int writer : writers) {
    close(writer);
  }

  // SIGTERM, number 15, must give 143, while SIGPIPE must give 0.
  EXPECT_EQ(status, c.ends_the_run ? 128 + c.number : 0) << run.standard_output();
  for (const std::string& folder : folders) {
    EXPECT_EQ(temporary_files_in(folder), std::vector<std::string>{}) << folder;
    struct stat status_of_cache;
    // The finished cache must exist exactly when the run survived.
    EXPECT_EQ(stat((folder + "/cache").c_str(), &status_of_cache) == 0, !c.ends_the_run) << folder;
  }
}

INSTANTIATE_TEST_SUITE_P(signals, interrupted_run, ::testing::ValuesIn(signals),
                         [](const ::testing::TestParamInfo<signal_case>& info) {
                           // This becomes part of the test's name, so each must be unique and hold
                           // only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
