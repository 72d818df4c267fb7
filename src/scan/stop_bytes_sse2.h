// The stop bytes of a window of menu text, found 16 bytes at a time with
// SSE2, which every x86-64 processor has.
#ifndef DIRBAKE_SCAN_STOP_BYTES_SSE2_H
#define DIRBAKE_SCAN_STOP_BYTES_SSE2_H

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstdint>

namespace dirbake::scan::sse2 {

inline std::uint64_t stop_bytes_in_16(const char* text) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const __m128i line_feeds = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'));
  const __m128i carriage_returns = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'));
  const __m128i control_zs = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\x1a'));
  const __m128i nuls = _mm_cmpeq_epi8(bytes, _mm_setzero_si128());
  const __m128i stops =
      _mm_or_si128(_mm_or_si128(line_feeds, carriage_returns), _mm_or_si128(control_zs, nuls));
  return static_cast<unsigned>(_mm_movemask_epi8(stops));
}

inline std::uint64_t stop_bytes_in_window(const char* text) {
  return stop_bytes_in_16(text) | stop_bytes_in_16(text + 16) << 16 |
         stop_bytes_in_16(text + 32) << 32 | stop_bytes_in_16(text + 48) << 48;
}

}  // namespace dirbake::scan::sse2

#endif  // defined(__SSE2__)

#endif  // DIRBAKE_SCAN_STOP_BYTES_SSE2_H
