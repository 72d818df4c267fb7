// Byte sources and sinks that let tests drive the compiler from strings and
// make reads or writes fail on demand.
#ifndef DIRBAKE_TEST_SUPPORT_H
#define DIRBAKE_TEST_SUPPORT_H

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "compiler_run.h"

namespace dirbake::testing {

// Hands out the bytes a few at a time, so that pieces straddle reads, and
// can fail every read after them, as a disk with a bad sector does.
class test_source : public byte_source {
 public:
  enum class then { end, fail };
  explicit test_source(std::string_view bytes, std::size_t chunk_size = 1 << 20,
                       then after_bytes = then::end)
      : bytes_(bytes), chunk_size_(chunk_size), after_bytes_(after_bytes) {}
  long read_bytes(char* buffer, std::size_t capacity) override {
    if (bytes_.empty() && after_bytes_ == then::fail) {
      return -1;
    }
    const std::size_t count = std::min({capacity, chunk_size_, bytes_.size()});
    std::memcpy(buffer, bytes_.data(), count);
    bytes_.remove_prefix(count);
    return static_cast<long>(count);
  }

 private:
  std::string_view bytes_;
  std::size_t chunk_size_;
  then after_bytes_;
};

// A piece followed by more bytes, as a piece taken where it stands in the
// reader's block is. They hold separators and capitals, so that a split
// which looks past the piece's end shows.
class padded_piece {
 public:
  explicit padded_piece(std::string_view text) : bytes_(text), size_(text.size()) {
    while (bytes_.size() < size_ + 64) {
      bytes_ += "= X\t";
    }
  }
  operator std::string_view() const { return std::string_view(bytes_.data(), size_); }

 private:
  std::string bytes_;
  std::size_t size_;
};

class string_sink : public byte_sink {
 public:
  bool write_bytes(const char* bytes, std::size_t count) override {
    text.append(bytes, count);
    return true;
  }
  std::string text;
};

// Accepts `capacity` bytes, then fails, as a full disk does.
class full_sink : public byte_sink {
 public:
  explicit full_sink(std::size_t capacity) : room_(capacity) {}
  bool write_bytes(const char* bytes, std::size_t count) override {
    const std::size_t taken = std::min(count, room_);
    text.append(bytes, taken);
    room_ -= taken;
    return taken == count;
  }
  std::string text;

 private:
  std::size_t room_;
};

struct compiled_menu {
  run_outcome outcome;
  std::string cache;
};

inline std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline compiled_menu compile_string(std::string_view menu) {
  string_source source(menu);
  string_sink sink;
  compiled_menu result;
  result.outcome = compile_menu(source, sink);
  result.cache = sink.text;
  return result;
}

}  // namespace dirbake::testing

#endif  // DIRBAKE_TEST_SUPPORT_H
