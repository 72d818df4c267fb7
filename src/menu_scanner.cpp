#include "menu_scanner.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace dirbake {

namespace {

constexpr char carriage_return = '\r';
constexpr char line_feed = '\n';
// The DOS end-of-file mark: nothing after it belongs to the menu.
constexpr char control_z = '\x1a';

// The bytes that end a plain copy of menu text into the piece.
constexpr std::array<bool, 256> make_stop_table() {
  std::array<bool, 256> stops{};
  stops[static_cast<unsigned char>(carriage_return)] = true;
  stops[static_cast<unsigned char>(line_feed)] = true;
  stops[static_cast<unsigned char>(control_z)] = true;
  return stops;
}
constexpr std::array<bool, 256> stop_table = make_stop_table();

bool is_stop(char byte) {
  return stop_table[static_cast<unsigned char>(byte)];
}

bool is_blank(char byte) {
  return byte == ' ' || byte == '\t';
}

bool is_separator(char byte) {
  return is_blank(byte) || byte == '=';
}

char lower_case(char byte) {
  return (byte >= 'A' && byte <= 'Z') ? byte - 'A' + 'a' : byte;
}

}  // namespace

long string_source::read_bytes(char* buffer, std::size_t capacity) {
  const std::size_t count = std::min(capacity, bytes_.size());
  std::memcpy(buffer, bytes_.data(), count);
  bytes_.remove_prefix(count);
  return static_cast<long>(count);
}

bool menu_reader::refill() {
  if (at_end_) {
    return false;
  }
  const long count = source_.read_bytes(block_, block_capacity);
  if (count <= 0) {
    at_end_ = true;
    failed_ = count < 0;
    return false;
  }
  block_position_ = 0;
  block_length_ = static_cast<std::size_t>(count);
  return true;
}

read_status read_menu_line(menu_reader& reader, std::string_view& piece) {
  std::size_t length = 0;
  bool line_feed_seen = false;
  // The line feed counts towards the piece's capacity, so it fits only while
  // fewer than the capacity's characters have been taken.
  while (!line_feed_seen && length < line_piece_capacity) {
    if (reader.block_position_ == reader.block_length_ && !reader.refill()) {
      break;
    }
    const char* run = reader.block_ + reader.block_position_;
    const std::size_t room =
        std::min(reader.block_length_ - reader.block_position_, line_piece_capacity - length);
    std::size_t run_length = 0;
    while (run_length < room && !is_stop(run[run_length])) {
      ++run_length;
    }
    std::memcpy(reader.piece_ + length, run, run_length);
    length += run_length;
    reader.block_position_ += run_length;
    if (run_length == room) {
      continue;
    }
    const char stop = run[run_length];
    ++reader.block_position_;
    if (stop == control_z) {
      reader.block_length_ = reader.block_position_;
      reader.at_end_ = true;
      break;
    }
    line_feed_seen = stop == line_feed;
  }
  if (reader.failed_) {
    return read_status::read_error;
  }
  if (length == 0 && !line_feed_seen) {
    return read_status::end_of_file;
  }
  const void* nul = std::memchr(reader.piece_, '\0', length);
  if (nul != nullptr) {
    length = static_cast<std::size_t>(static_cast<const char*>(nul) - reader.piece_);
  }
  piece = std::string_view(reader.piece_, length);
  return read_status::piece;
}

bool split_directive(std::string_view piece, directive& result) {
  std::size_t position = 0;
  while (position < piece.size() && is_blank(piece[position])) {
    ++position;
  }
  if (position == piece.size() || piece[position] == '#') {
    return false;
  }
  const std::size_t key_start = position;
  while (position < piece.size() && !is_separator(piece[position])) {
    ++position;
  }
  const std::size_t key_length = std::min(position - key_start, sizeof result.key_buffer);
  std::transform(piece.data() + key_start, piece.data() + key_start + key_length, result.key_buffer,
                 lower_case);
  result.key_length = key_length;
  // The run between key and value may mix spaces, tabs and "=" freely, so a
  // value never starts with one of them.
  while (position < piece.size() && is_separator(piece[position])) {
    ++position;
  }
  result.value = piece.substr(position);
  return true;
}

}  // namespace dirbake
