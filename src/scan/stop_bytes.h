// Finding where a run of plain menu text ends: the next CR, LF, Ctrl-Z or
// NUL, looked for 64 bytes at a time. The kernel is chosen when the program
// is built: SSE2 where the processor has it, plain code everywhere else (or
// with DIRBAKE_PORTABLE_SCAN). Nothing outside this folder uses an intrinsic
// or a compiler builtin.
#ifndef DIRBAKE_SCAN_STOP_BYTES_H
#define DIRBAKE_SCAN_STOP_BYTES_H

#include <cstddef>
#include <cstdint>

#include "scan/stop_bytes_portable.h"
#include "scan/stop_bytes_sse2.h"

namespace dirbake::scan {

// How many bytes one look takes in; all of them must be readable.
constexpr std::size_t window_size = 64;

// One bit for each of the 64 bytes from `text` that is a CR, an LF, a
// Ctrl-Z or a NUL, bit 0 for the first.
inline std::uint64_t stop_bytes_in_window(const char* text) {
#if defined(__SSE2__) && !defined(DIRBAKE_PORTABLE_SCAN)
  return sse2::stop_bytes_in_window(text);
#else
  return portable::stop_bytes_in_window(text);
#endif
}

// The position of the lowest set bit; `bits` must not be 0.
inline unsigned lowest_set_bit(std::uint64_t bits) {
#if (defined(__GNUC__) || defined(__clang__)) && !defined(DIRBAKE_PORTABLE_SCAN)
  return static_cast<unsigned>(__builtin_ctzll(bits));
#else
  return portable::lowest_set_bit(bits);
#endif
}

}  // namespace dirbake::scan

#endif  // DIRBAKE_SCAN_STOP_BYTES_H
