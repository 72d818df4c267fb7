// A little memory held back for the moment the program runs out of it, so
// that it can still say so and clean up: without it, the very exception
// that reports the shortage could not be made, and the program would end
// without a word, leaving its temporary files.
#ifndef DIRBAKE_IO_MEMORY_RESERVE_H
#define DIRBAKE_IO_MEMORY_RESERVE_H

namespace dirbake {

// Called once, first: the first allocation that fails gives the reserve
// back, and the next one that fails throws std::bad_alloc as usual. Returns
// false where not even the reserve can be had: the program cannot run.
bool hold_memory_in_reserve();

}  // namespace dirbake

#endif  // DIRBAKE_IO_MEMORY_RESERVE_H
