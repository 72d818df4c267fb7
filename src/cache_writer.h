// Buffered output of cache lines to a byte sink, a line's parts copied in
// with one check for room.
#ifndef DIRBAKE_CACHE_WRITER_H
#define DIRBAKE_CACHE_WRITER_H

#include <cstddef>
#include <cstring>
#include <string_view>

#include "bounded_text.h"
#include "io/byte_sink.h"

namespace dirbake {

namespace detail {

inline std::size_t size_of(std::string_view text) {
  return text.size();
}
template <std::size_t capacity>
std::size_t size_of(const bounded_text<capacity>& text) {
  return text.view().size();
}

inline char* copy_part(char* to, std::string_view text) {
  std::memcpy(to, text.data(), text.size());
  return to + text.size();
}
template <std::size_t capacity>
char* copy_part(char* to, const bounded_text<capacity>& text) {
  return text.copy_to(to);
}

}  // namespace detail

// Collects cache lines into large writes. It fills one buffer while the sink
// may still be writing the other. After the first failed write it drops
// everything, and `flush` keeps reporting the failure.
class cache_writer {
 public:
  explicit cache_writer(byte_sink& sink) : sink_(sink) {}
  // The sink may still be writing from a buffer.
  ~cache_writer() { sink_.finish_writing(); }
  cache_writer(const cache_writer&) = delete;
  cache_writer& operator=(const cache_writer&) = delete;

  void append(std::string_view bytes);
  template <std::size_t capacity>
  void append(const bounded_text<capacity>& text) {
    append(text.view());
  }
  // Appends the parts of one line with a single check for room.
  template <typename... text>
  void append_line(const text&... parts) {
    const std::size_t size = (detail::size_of(parts) + ...);
    if (size > buffer_capacity - buffered_) {
      (append(parts), ...);
      return;
    }
    char* end = buffer_ + buffered_;
    ((end = detail::copy_part(end, parts)), ...);
    buffered_ += size;
  }
  // Returns true when every byte appended so far has been written.
  bool flush();

 private:
  void hand_over_buffer();

  byte_sink& sink_;
  // Two buffers of 384 KiB measured as fast as two of 512 KiB on large
  // menus and leave room for a check's memory in a run's 4 MiB; two of
  // 256 KiB took a third more processor time on a machine with a MiB of
  // cache per core, probably as a buffer refilled was still in the writing
  // core's cache.
  static constexpr std::size_t buffer_capacity = 384 * 1024;
  // A field copied as a whole block may reach past the end of the line.
  static constexpr std::size_t buffer_size = buffer_capacity + field_block;
  alignas(64) char buffers_[2][buffer_size];
  char* buffer_ = buffers_[0];
  std::size_t buffered_ = 0;
  bool failed_ = false;
};

}  // namespace dirbake

#endif  // DIRBAKE_CACHE_WRITER_H
