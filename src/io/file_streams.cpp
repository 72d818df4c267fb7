#include "io/file_streams.h"

namespace dirbake {

long file_source::read_bytes(char* buffer, std::size_t capacity) {
  const std::size_t count = std::fread(buffer, 1, capacity, file_);
  if (count == 0 && std::ferror(file_)) {
    return -1;
  }
  return static_cast<long>(count);
}

bool file_sink::write_bytes(const char* bytes, std::size_t count) {
  return std::fwrite(bytes, 1, count, file_) == count;
}

void unbuffer(std::FILE* file) {
  std::setvbuf(file, nullptr, _IONBF, 0);
}

}  // namespace dirbake
