// The stop bytes of a window of menu text, found one byte at a time: the
// kernel every compiler builds, and the measure the faster one is held to.
#ifndef DIRBAKE_SCAN_STOP_BYTES_PORTABLE_H
#define DIRBAKE_SCAN_STOP_BYTES_PORTABLE_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace dirbake::scan::portable {

constexpr std::array<bool, 256> make_stop_table() {
  std::array<bool, 256> stops{};
  stops['\r'] = true;
  stops['\n'] = true;
  stops['\x1a'] = true;
  stops['\0'] = true;
  return stops;
}
constexpr std::array<bool, 256> stop_table = make_stop_table();

inline std::uint64_t stop_bytes_in_window(const char* text) {
  std::uint64_t stops = 0;
  for (std::size_t offset = 0; offset < 64; ++offset) {
    stops |= std::uint64_t{stop_table[static_cast<unsigned char>(text[offset])]} << offset;
  }
  return stops;
}

// The lowest bit alone, multiplied by a de Bruijn sequence, leaves a
// different pattern in the top six bits for each of the 64 positions.
inline unsigned lowest_set_bit(std::uint64_t bits) {
  static constexpr unsigned char positions[64] = {
      0,  1,  48, 2,  57, 49, 28, 3,  61, 58, 50, 42, 38, 29, 17, 4,  62, 55, 59, 36, 53, 51,
      43, 22, 45, 39, 33, 30, 24, 18, 12, 5,  63, 47, 56, 27, 60, 41, 37, 16, 54, 35, 52, 21,
      44, 32, 23, 11, 46, 26, 40, 15, 34, 20, 31, 10, 25, 14, 19, 9,  13, 8,  7,  6};
  const std::uint64_t lowest = bits & (~bits + 1);
  return positions[(lowest * 0x03f79d71b4cb0a89ull) >> 58];
}

}  // namespace dirbake::scan::portable

#endif  // DIRBAKE_SCAN_STOP_BYTES_PORTABLE_H
