#include "background_sink.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dirbake {

void background_sink::write_handed_over() {
  if (!target_.write_bytes(handed_over_, handed_over_count_)) {
    failed_ = true;
  }
}

// Writing the bytes leaves them in the writing thread's processor cache, from
// where the caller, refilling the buffer, would have to take back every line;
// that slowed the whole run by a tenth. Taken from memory, they cost less.
void background_sink::write_in_background(void* sink) {
  background_sink& self = *static_cast<background_sink*>(sink);
  self.write_handed_over();
#if defined(__SSE2__)
  constexpr std::uintptr_t cache_line = 64;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(self.handed_over_);
  const std::uintptr_t end = start + self.handed_over_count_;
  for (std::uintptr_t line = start & ~(cache_line - 1); line < end; line += cache_line) {
    _mm_clflush(reinterpret_cast<const void*>(line));
  }
#endif
}

bool background_sink::write_bytes(const char* bytes, std::size_t count) {
  worker_.wait();
  if (failed_) {
    return false;
  }
  handed_over_ = bytes;
  handed_over_count_ = count;
  if (!written_before_) {
    written_before_ = true;
    // Most caches are written in one go at the end: they need no thread.
    write_handed_over();
    return !failed_;
  }
  worker_.start(write_in_background, this);
  return true;
}

bool background_sink::finish_writing() {
  worker_.wait();
  if (!failed_ && !target_.finish_writing()) {
    failed_ = true;
  }
  return !failed_;
}

}  // namespace dirbake
