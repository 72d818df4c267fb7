// The menu and the cache as open files, read and written in binary: the DOS
// text layer is the program's own, so the cache has the same bytes on every
// platform.
#ifndef DIRBAKE_IO_FILE_STREAMS_H
#define DIRBAKE_IO_FILE_STREAMS_H

#include <cstdio>
#include <string>

#include "io/byte_sink.h"
#include "io/byte_source.h"

namespace dirbake {

class file_source : public byte_source {
 public:
  explicit file_source(std::FILE* file) : file_(file) {}
  long read_bytes(char* buffer, std::size_t capacity) override;

 private:
  std::FILE* file_;
};

class file_sink : public byte_sink {
 public:
  explicit file_sink(std::FILE* file) : file_(file) {}
  bool write_bytes(const char* bytes, std::size_t count) override;

 private:
  std::FILE* file_;
};

// The reader and the writer collect large blocks themselves.
void unbuffer(std::FILE* file);

// Opens a menu file for reading, in binary. Some systems open a directory
// for reading and fail only at the first read; such a menu is one that
// cannot be opened, with errno EISDIR.
std::FILE* open_menu_file(const std::string& path);

}  // namespace dirbake

#endif  // DIRBAKE_IO_FILE_STREAMS_H
