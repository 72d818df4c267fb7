// The menu's keywords and the cache file they compile into: one Gopher menu
// line per item or information text, each ending in CR LF.
#ifndef DIRBAKE_MENU_ENTRIES_H
#define DIRBAKE_MENU_ENTRIES_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "menu_scanner.h"

namespace dirbake {

// Where the cache bytes go: a file in the program, a string in tests.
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

// Copies the bytes of a field value, which are mostly few, in a handful of
// moves without a call into the C library; long runs go to memcpy.
inline char* copy_bytes(char* to, std::string_view from) {
  const std::size_t size = from.size();
  const char* bytes = from.data();
  if (size > 64) {
    std::memcpy(to, bytes, size);
  } else if (size >= 16) {
    for (std::size_t offset = 0; offset + 16 < size; offset += 16) {
      std::memcpy(to + offset, bytes + offset, 16);
    }
    std::memcpy(to + size - 16, bytes + size - 16, 16);
  } else if (size >= 8) {
    std::memcpy(to, bytes, 8);
    std::memcpy(to + size - 8, bytes + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(to, bytes, 4);
    std::memcpy(to + size - 4, bytes + size - 4, 4);
  } else if (size > 0) {
    to[0] = bytes[0];
    to[size / 2] = bytes[size / 2];
    to[size - 1] = bytes[size - 1];
  }
  return to + size;
}

// Copies a block of `size` bytes, a multiple of 16, in moves of 16 bytes.
// Left to itself, the compiler makes a copy of 64 bytes a string instruction,
// which costs more than the whole line it is part of.
template <std::size_t size>
inline void copy_block(char* to, const char* from) {
  static_assert(size % 16 == 0);
  for (std::size_t offset = 0; offset < size; offset += 16) {
    std::memcpy(to + offset, from + offset, 16);
  }
}

// Most field values are short: a copy of this many bytes, whatever the
// value's length, takes four moves and no decision.
constexpr std::size_t short_field = 64;

// Text that keeps at most `capacity` bytes of what it is given and drops the
// rest without a word. Short text is copied in and out as one block, which
// its storage always holds.
template <std::size_t text_capacity>
class bounded_text {
 public:
  static constexpr std::size_t capacity = text_capacity;
  // A field of a few bytes, such as a type or a port, needs one move.
  static constexpr std::size_t block = capacity <= 16 ? 16 : short_field;

  bounded_text() = default;
  // For constants, made while compiling.
  constexpr explicit bounded_text(std::string_view text)
      : length_(std::min(text.size(), capacity)) {
    for (std::size_t index = 0; index < length_; ++index) {
      bytes_[index] = text[index];
    }
  }

  void assign(std::string_view text) {
    length_ = std::min(text.size(), capacity);
    copy_bytes(bytes_, text.substr(0, length_));
  }
  // Like `assign`, for text followed by at least `piece_padding` bytes that
  // may be read, as a directive's value is: short text is then copied in
  // one block, whatever its length.
  void assign_padded(std::string_view text) {
    static_assert(piece_padding >= block);
    length_ = std::min(text.size(), capacity);
    if (length_ <= block) {
      copy_block<block>(bytes_, text.data());
    } else {
      std::memcpy(bytes_, text.data(), length_);
    }
  }
  // Takes over the text of a short field, such as a constant, in one block.
  void assign(const bounded_text& other) {
    static_assert(capacity <= block);
    copy_block<block>(bytes_, other.bytes_);
    length_ = other.length_;
  }
  void clear() { length_ = 0; }
  bool empty() const { return length_ == 0; }
  std::string_view view() const { return std::string_view(bytes_, length_); }

  // Copies the text to `to`, where `short_field` bytes must be writable, and
  // returns the end of the text there.
  char* copy_to(char* to) const {
    if (capacity <= block || length_ <= block) {
      copy_block<block>(to, bytes_);
    } else {
      std::memcpy(to, bytes_, length_);
    }
    return to + length_;
  }

 private:
  char bytes_[capacity > block ? capacity : block] = {};
  std::size_t length_ = 0;
};

inline std::size_t size_of(std::string_view text) {
  return text.size();
}
template <std::size_t capacity>
std::size_t size_of(const bounded_text<capacity>& text) {
  return text.view().size();
}

inline char* copy_part(char* to, std::string_view text) {
  return copy_bytes(to, text);
}
template <std::size_t capacity>
char* copy_part(char* to, const bounded_text<capacity>& text) {
  return text.copy_to(to);
}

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

  template <std::size_t capacity>
  void append(const bounded_text<capacity>& text) {
    append(text.view());
  }
  void append(std::string_view bytes) {
    if (bytes.size() > buffer_capacity - buffered_) {
      append_slowly(bytes);
      return;
    }
    copy_bytes(buffer_ + buffered_, bytes);
    buffered_ += bytes.size();
  }
  // Appends the parts of one line with a single check for room, so that a
  // line costs little more than copying its bytes.
  template <typename... text>
  void append_line(const text&... parts) {
    const std::size_t size = (size_of(parts) + ...);
    if (size > buffer_capacity - buffered_) {
      (append(parts), ...);
      return;
    }
    char* end = buffer_ + buffered_;
    ((end = copy_part(end, parts)), ...);
    buffered_ += size;
  }
  // Returns true when every byte appended so far has been written.
  bool flush();

 private:
  void append_slowly(std::string_view bytes);
  void hand_over_buffer();

  byte_sink& sink_;
  static constexpr std::size_t buffer_capacity = 512 * 1024;
  // A field copied as a whole block may reach past the end of the line.
  static constexpr std::size_t buffer_size = buffer_capacity + short_field;
  alignas(64) char buffers_[2][buffer_size];
  char* buffer_ = buffers_[0];
  std::size_t buffered_ = 0;
  bool failed_ = false;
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
