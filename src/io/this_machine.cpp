// The processors and the name of this machine, as each system tells them.
#include "io/this_machine.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <thread>

namespace dirbake {

unsigned processor_count() {
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : count;
}

std::string this_machine_name() {
#if defined(_WIN32)
  char name[256];
  DWORD size = sizeof name;
  if (GetComputerNameExA(ComputerNameDnsFullyQualified, name, &size) == 0) {
    return "";
  }
  return std::string(name, size);
#else
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) {
    return "";
  }
  return name;
#endif
}

}  // namespace dirbake
