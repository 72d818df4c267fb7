// The menu and the cache as open files, read and written in binary through
// their descriptors: the DOS text layer is the program's own, so the cache
// has the same bytes on every platform, and the reader and the writer
// collect large blocks themselves.
#ifndef DIRBAKE_IO_FILE_STREAMS_H
#define DIRBAKE_IO_FILE_STREAMS_H

#include <cstddef>
#include <vector>

#include "io/byte_sink.h"
#include "io/byte_source.h"

namespace dirbake {

class file_source : public byte_source {
 public:
  // `size` is the file's size as it was looked at, where it is a regular
  // file: a read that gives less than it was asked for once that much is
  // read is the end, and no further read is made to hear it.
  explicit file_source(int descriptor, long long size = -1)
      : descriptor_(descriptor), size_(size) {}
  long read_bytes(char* buffer, std::size_t capacity) override;

 private:
  int descriptor_;
  long long size_;
  long long read_ = 0;
  bool ended_ = false;
};

class file_sink : public byte_sink {
 public:
  explicit file_sink(int descriptor) : descriptor_(descriptor) {}
  bool write_bytes(const char* bytes, std::size_t count) override;
  long long written() const { return written_; }

 private:
  int descriptor_;
  long long written_ = 0;
};

// Reads up to `count` bytes at `offset` in one read; returns how many, or
// -1. A regular file gives fewer only at its end (a file system that gives
// fewer at once all the same only costs its caller another read).
long long read_at(int descriptor, char* buffer, std::size_t count, long long offset);
// Writes all `count` bytes at `offset`.
bool write_at(int descriptor, const char* bytes, std::size_t count, long long offset);
// Sets where the next read or write of the file happens.
bool move_to(int descriptor, long long offset);
// Copies `count` bytes from the start of `from` to `to` at `offset`,
// through `buffer`, lengthened where needed to the smaller of `count` and
// 64 KiB, however much is copied.
bool copy_start(int from, int to, long long count, long long offset, std::vector<char>& buffer);
// Cuts the file to `length` bytes.
bool cut_to(int descriptor, long long length);

}  // namespace dirbake

#endif  // DIRBAKE_IO_FILE_STREAMS_H
