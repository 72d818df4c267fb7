// Where the cache's bytes go: a file in the program, a string in tests.
#ifndef DIRBAKE_IO_BYTE_SINK_H
#define DIRBAKE_IO_BYTE_SINK_H

#include <cstddef>

namespace dirbake {

class byte_sink {
 public:
  virtual ~byte_sink() = default;
  // Takes `count` bytes to write. A sink may go on writing them after it
  // returns, so the caller leaves them untouched until its next call of
  // `write_bytes` or `finish_writing` has returned. Returns false when not
  // every byte of this or of an earlier call could be written.
  virtual bool write_bytes(const char* bytes, std::size_t count) = 0;
  // Returns once every byte taken is written; false when any write failed.
  virtual bool finish_writing() { return true; }
};

}  // namespace dirbake

#endif  // DIRBAKE_IO_BYTE_SINK_H
