#include "io/file_streams.h"

#include <sys/stat.h>

#include <cerrno>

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

std::FILE* open_menu_file(const std::string& path) {
  std::FILE* menu = std::fopen(path.c_str(), "rb");
  struct stat status;
  if (menu != nullptr && fstat(fileno(menu), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(menu);
    errno = EISDIR;
    return nullptr;
  }
  return menu;
}

}  // namespace dirbake
