// Runs a program and tells the test runner that program's own peak memory,
// which no child of a large test process can tell: on Linux a child's peak
// counts from the pages it shares with its parent at fork, and keeps them
// across exec. This process is small, so its child's peak is the program's.
//
//   measuring_launcher REPORT_DESCRIPTOR PROGRAM [ARGUMENT...]
//
// Writes the peak in KiB, a decimal number and a line feed, to the open
// descriptor REPORT_DESCRIPTOR, which the program does not inherit, and
// ends as the program ended: with its exit status, or by its signal. Only
// the C library is used, so that the launcher stays small.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// The launcher's own failures, as a shell reports a command that could not
// be run.
constexpr int cannot_run = 126;
constexpr int not_found = 127;

bool read_descriptor(const char* text, int& descriptor) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 65535) {
    return false;
  }
  descriptor = static_cast<int>(value);
  return true;
}

void report_peak(int descriptor, const rusage& usage) {
  long kib = usage.ru_maxrss;
#if defined(__APPLE__)
  // There it is counted in bytes.
  kib /= 1024;
#endif
  char figure[32];
  const int length = std::snprintf(figure, sizeof figure, "%ld\n", kib);
  int written = 0;
  while (written < length) {
    const ssize_t count =
        write(descriptor, figure + written, static_cast<size_t>(length - written));
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      break;
    }
    written += static_cast<int>(count);
  }
  close(descriptor);
}

// Ends this process by the signal that ended the program, so that whoever
// waits for it sees what it would have seen of the program.
int end_as_by(int signal_number) {
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  return 128 + signal_number;
}

}  // namespace

int main(int argc, char** argv) {
  int report = -1;
  if (argc < 3 || !read_descriptor(argv[1], report) || fcntl(report, F_SETFD, FD_CLOEXEC) != 0) {
    std::fputs("usage: measuring_launcher REPORT_DESCRIPTOR PROGRAM [ARGUMENT...]\n", stderr);
    return cannot_run;
  }
  const pid_t launcher = getpid();
  const pid_t child = fork();
  if (child < 0) {
    return cannot_run;
  }
  if (child == 0) {
#if defined(__linux__)
    // A run that takes too long is ended by killing the launcher: the
    // program goes with it.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != launcher) {
      _exit(cannot_run);
    }
#else
    (void)launcher;
#endif
    execvp(argv[2], argv + 2);
    _exit(not_found);
  }
  int status = 0;
  rusage usage{};
  pid_t waited = 0;
  do {
    waited = wait4(child, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  if (waited != child) {
    return cannot_run;
  }
  report_peak(report, usage);
  if (WIFSIGNALED(status)) {
    return end_as_by(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : cannot_run;
}
