// The menu's keywords and the cache file they compile into: one Gopher menu
// line per item or information text, each ending in CR LF.
#ifndef DIRBAKE_MENU_ENTRIES_H
#define DIRBAKE_MENU_ENTRIES_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "menu_scanner.h"

namespace dirbake {

// Where the cache bytes go: a file in the program, a string in tests.
class byte_sink {
 public:
  virtual ~byte_sink() = default;
  // Returns false when not every byte could be written.
  virtual bool write_bytes(const char* bytes, std::size_t count) = 0;
};

// Collects cache lines into large writes. After the first failed write it
// drops everything, and `flush` keeps reporting the failure.
class cache_writer {
 public:
  explicit cache_writer(byte_sink& sink) : sink_(sink) {}
  cache_writer(const cache_writer&) = delete;
  cache_writer& operator=(const cache_writer&) = delete;

  void append(std::string_view bytes) {
    if (bytes.size() > buffer_capacity - buffered_) {
      append_slowly(bytes);
      return;
    }
    std::memcpy(buffer_ + buffered_, bytes.data(), bytes.size());
    buffered_ += bytes.size();
  }
  // Appends the parts as one line: one check for room, then the copies.
  void append_line(std::initializer_list<std::string_view> parts) {
    std::size_t total = 0;
    for (std::string_view part : parts) {
      total += part.size();
    }
    if (total > buffer_capacity - buffered_) {
      for (std::string_view part : parts) {
        append(part);
      }
      return;
    }
    for (std::string_view part : parts) {
      std::memcpy(buffer_ + buffered_, part.data(), part.size());
      buffered_ += part.size();
    }
  }
  // Returns true when every byte appended so far has reached the sink.
  bool flush();

 private:
  void append_slowly(std::string_view bytes);

  byte_sink& sink_;
  static constexpr std::size_t buffer_capacity = 512 * 1024;
  char buffer_[buffer_capacity];
  std::size_t buffered_ = 0;
  bool failed_ = false;
};

// Text that keeps at most `capacity` bytes of what it is given and drops the
// rest without a word.
template <std::size_t capacity>
class bounded_text {
 public:
  void assign(std::string_view text) {
    length_ = std::min(text.size(), capacity);
    std::memcpy(bytes_, text.data(), length_);
  }
  void clear() { length_ = 0; }
  bool empty() const { return length_ == 0; }
  std::string_view view() const { return std::string_view(bytes_, length_); }

 private:
  char bytes_[capacity];
  std::size_t length_ = 0;
};

// The item under construction. Its fields carry over from one item to the
// next unless a directive changes them.
struct menu_entry {
  bounded_text<2> type;
  bounded_text<128> name;
  bounded_text<512> path;
  bounded_text<128> host;
  bounded_text<6> port;
  // A "name" line started this item and it is not written yet.
  bool pending = false;
};

// Applies one directive; returns false, changing and writing nothing, when
// its key is not a keyword of the menu file.
bool apply_directive(menu_entry& entry, const directive& line, cache_writer& cache);

// Writes the item still pending at the end of the menu.
void finish_menu(menu_entry& entry, cache_writer& cache);

// type and name, selector, host, port: separated by tabs.
void write_entry_line(cache_writer& cache, const menu_entry& entry);

// An information text that Gopher clients show as it stands.
void write_info_line(cache_writer& cache, std::string_view text);

}  // namespace dirbake

#endif  // DIRBAKE_MENU_ENTRIES_H
