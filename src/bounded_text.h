// The menu entry's fields: text of a fixed capacity that is cut silently to
// it. Most values are short, and a short one is copied in and out as one
// block of fixed size, whatever its length: no decision per byte, and no
// call into the C library.
#ifndef DIRBAKE_BOUNDED_TEXT_H
#define DIRBAKE_BOUNDED_TEXT_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace dirbake {

// The largest block a field is copied in. Text given to `assign_padded`, and
// the place `copy_to` writes to, must have as many bytes to spare behind
// them.
constexpr std::size_t field_block = 64;

// Copies `size` bytes, a multiple of 16, in moves of 16. Left to itself, the
// compiler makes a copy of 64 bytes a string instruction, which costs more
// than the whole line it is part of.
template <std::size_t size>
inline void copy_block(char* to, const char* from) {
  static_assert(size % 16 == 0);
  for (std::size_t offset = 0; offset < size; offset += 16) {
    std::memcpy(to + offset, from + offset, 16);
  }
}

template <std::size_t text_capacity>
class bounded_text {
 public:
  static constexpr std::size_t capacity = text_capacity;
  // A field of a few bytes, such as a type or a port, takes one move.
  static constexpr std::size_t block = capacity <= 16 ? 16 : field_block;

  bounded_text() = default;
  // For constants, made while compiling.
  constexpr explicit bounded_text(std::string_view text)
      : length_(std::min(text.size(), capacity)) {
    for (std::size_t index = 0; index < length_; ++index) {
      bytes_[index] = text[index];
    }
  }

  // Takes the first `capacity` bytes of `text`; returns false when it cut
  // some.
  bool assign(std::string_view text) {
    length_ = std::min(text.size(), capacity);
    std::memcpy(bytes_, text.data(), length_);
    return length_ == text.size();
  }
  // Like `assign`, for text followed by
  // `field_block` bytes that may be read; returns false when it cut some.
  bool assign_padded(std::string_view text) {
    length_ = std::min(text.size(), capacity);
    if (length_ <= block) {
      copy_block<block>(bytes_, text.data());
    } else {
      std::memcpy(bytes_, text.data(), length_);
    }
    return length_ == text.size();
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

  // Copies the text to `to`, behind which `field_block` bytes must be
  // writable; returns the end of the text there.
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

}  // namespace dirbake

#endif  // DIRBAKE_BOUNDED_TEXT_H
