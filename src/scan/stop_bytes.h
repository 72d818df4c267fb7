// Finding where a run of plain menu text ends: the next CR, LF, Ctrl-Z or
// NUL. A block's stop bytes are mapped once, 64 bytes at a look, and a
// line's end is then a count of bits. The kernel is chosen when the program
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

// One bit for each byte of a block that is a stop byte. Mapped once for each
// block, in one pass with no decision per byte, it answers where each line
// ends, most often in one look at two words.
template <std::size_t block_capacity>
class stop_map {
 public:
  // `block` must have a window of readable bytes past `length`.
  void map(const char* block, std::size_t length) {
    const std::size_t words = (length + window_size - 1) / window_size;
    for (std::size_t word = 0; word < words; ++word) {
      words_[word] = stop_bytes_in_window(block + word * window_size);
    }
    if (length % window_size != 0) {
      words_[words - 1] &= (std::uint64_t{1} << length % window_size) - 1;
    }
    words_[words] = 0;
    words_[words + 1] = 0;
  }

  // The offset of the first stop byte from `position` on, or `limit` when
  // there is none before it; `limit` is at most the length mapped.
  std::size_t next_stop(std::size_t position, std::size_t limit) const {
    const std::size_t word = position / window_size;
    const unsigned shift = static_cast<unsigned>(position % window_size);
    const std::uint64_t here = words_[word];
    const std::uint64_t next = words_[word + 1];
    // The 64 bits from `position` on, taken from both words; `next` is
    // shifted in two steps, so that the shift stays defined where `shift`
    // is 0.
    const std::uint64_t ahead = (here >> shift) | ((next << 1) << (63 - shift));
    std::size_t stop = limit;
    if (ahead != 0) {
      stop = position + lowest_set_bit(ahead);
    } else if (next != 0) {
      // The bits of `next` before `shift` were in `ahead`, so this stop is
      // more than 63 bytes on.
      stop = (word + 1) * window_size + lowest_set_bit(next);
    } else {
      for (std::size_t later = word + 2; later * window_size < limit; ++later) {
        if (words_[later] != 0) {
          stop = later * window_size + lowest_set_bit(words_[later]);
          break;
        }
      }
    }
    return stop < limit ? stop : limit;
  }

 private:
  // Two words of zeros close the map. Only what `map` wrote is read, so the
  // words are not cleared first: a compile that maps a small menu touches
  // only its own few.
  std::uint64_t words_[(block_capacity + window_size - 1) / window_size + 2];
};

}  // namespace dirbake::scan

#endif  // DIRBAKE_SCAN_STOP_BYTES_H
