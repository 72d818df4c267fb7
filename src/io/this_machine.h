// What is asked of the machine itself: how many processors it has, and what
// it calls itself.
#ifndef DIRBAKE_IO_THIS_MACHINE_H
#define DIRBAKE_IO_THIS_MACHINE_H

#include <string>

namespace dirbake {

// The number of processors, or 1 where it cannot be told.
unsigned processor_count();

// What the system calls this machine, asked without any DNS look-up; empty
// where it cannot tell.
std::string this_machine_name();

}  // namespace dirbake

#endif  // DIRBAKE_IO_THIS_MACHINE_H
