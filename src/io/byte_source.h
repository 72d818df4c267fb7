// Where the menu's bytes come from: a file in the program, a string in tests.
#ifndef DIRBAKE_IO_BYTE_SOURCE_H
#define DIRBAKE_IO_BYTE_SOURCE_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace dirbake {

// Work a reader does on each block it reads. A source that reads ahead may
// have it done on its own thread, right after the read, while the reader
// still works on the block before.
class block_preparer {
 public:
  virtual ~block_preparer() = default;
  // `count` is what the read gave: the bytes at `buffer`, 0 at the end, or
  // -1 for a failure.
  virtual void prepare_block(char* buffer, long count) = 0;
};

class byte_source {
 public:
  virtual ~byte_source() = default;
  // Fills up to `capacity` bytes; returns how many, 0 at the end, or -1 when
  // the read failed.
  virtual long read_bytes(char* buffer, std::size_t capacity) = 0;
  // Says where the caller's next read will go, so that a source may start
  // filling `buffer` now, while the caller works on what it read before. A
  // source that does hands what it read to `preparer` before the read that
  // returns it. The next call of `read_bytes` must be for this buffer and
  // capacity, and until it returns the caller leaves the buffer alone.
  virtual void read_ahead_into(char* /*buffer*/, std::size_t /*capacity*/,
                               block_preparer& /*preparer*/) {}
};

// Serves the bytes of a string, for tests, benchmarks and the fuzzer.
class string_source : public byte_source {
 public:
  explicit string_source(std::string_view bytes) : bytes_(bytes) {}
  long read_bytes(char* buffer, std::size_t capacity) override {
    const std::size_t count = std::min(capacity, bytes_.size());
    std::memcpy(buffer, bytes_.data(), count);
    bytes_.remove_prefix(count);
    return static_cast<long>(count);
  }

 private:
  std::string_view bytes_;
};

}  // namespace dirbake

#endif  // DIRBAKE_IO_BYTE_SOURCE_H
