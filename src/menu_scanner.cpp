#include "menu_scanner.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

[[maybe_unused]] bool is_plain_stop(char byte) {
  return is_stop(byte) || byte == '\0';
}

#if defined(__SSE2__)
// One bit for each of 16 bytes that a plain piece cannot hold.
unsigned plain_stops_in_16(const char* text) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const __m128i line_feeds = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(line_feed));
  const __m128i carriage_returns = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(carriage_return));
  const __m128i control_zs = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(control_z));
  const __m128i nuls = _mm_cmpeq_epi8(bytes, _mm_setzero_si128());
  const __m128i stops =
      _mm_or_si128(_mm_or_si128(line_feeds, carriage_returns), _mm_or_si128(control_zs, nuls));
  return static_cast<unsigned>(_mm_movemask_epi8(stops));
}
#endif

// One bit for each of the 64 bytes at `text` that a plain piece cannot hold
// (a CR, an LF, a Ctrl-Z or a NUL), bit 0 for the first byte; only the first
// `length` bytes count. All 64 bytes must be readable.
std::uint64_t plain_stops_in_64(const char* text, std::size_t length) {
#if defined(__SSE2__)
  std::uint64_t stops = std::uint64_t{plain_stops_in_16(text)} |
                        std::uint64_t{plain_stops_in_16(text + 16)} << 16 |
                        std::uint64_t{plain_stops_in_16(text + 32)} << 32 |
                        std::uint64_t{plain_stops_in_16(text + 48)} << 48;
#else
  std::uint64_t stops = 0;
  for (std::size_t offset = 0; offset < 64; ++offset) {
    stops |= std::uint64_t{is_plain_stop(text[offset])} << offset;
  }
#endif
  if (length < 64) {
    stops &= (std::uint64_t{1} << length) - 1;
  }
  return stops;
}

int lowest_bit(std::uint64_t bits) {
  return __builtin_ctzll(bits);
}

enum character_class : unsigned char { other_character, blank_character, equals_sign };

constexpr std::array<character_class, 256> make_class_table() {
  std::array<character_class, 256> classes{};
  classes[' '] = blank_character;
  classes['\t'] = blank_character;
  classes['='] = equals_sign;
  return classes;
}
constexpr std::array<character_class, 256> class_table = make_class_table();

character_class class_of(char byte) {
  return class_table[static_cast<unsigned char>(byte)];
}

bool is_blank(char byte) {
  return class_of(byte) == blank_character;
}

bool is_separator(char byte) {
  return class_of(byte) != other_character;
}

bool is_upper_case(char byte) {
  return byte >= 'A' && byte <= 'Z';
}

char lower_case(char byte) {
  return is_upper_case(byte) ? static_cast<char>(byte - 'A' + 'a') : byte;
}

// Where a directive's key and value lie in its piece: the key runs from its
// first character to the first space, tab or "=", and the value starts after
// the run of them that follows.
struct key_and_value {
  std::size_t key_length;
  std::size_t value_offset;
  bool key_has_upper_case;
};

key_and_value measure_slowly(const char* key, const char* end) {
  key_and_value found{0, 0, false};
  const char* position = key;
  while (position != end && !is_separator(*position)) {
    found.key_has_upper_case |= is_upper_case(*position);
    ++position;
  }
  found.key_length = static_cast<std::size_t>(position - key);
  while (position != end && is_separator(*position)) {
    ++position;
  }
  found.value_offset = static_cast<std::size_t>(position - key);
  return found;
}

// Keys are short and the run after them shorter, so one look at 16 bytes
// nearly always finds both ends where the processor can, with no loop. The
// bytes after the piece may be looked at: a piece is padded.
key_and_value measure_key_and_value(const char* key, const char* end) {
#if defined(__SSE2__)
  static_assert(piece_padding >= 16);
  const std::size_t length = static_cast<std::size_t>(end - key);
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key));
  const __m128i separators = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                                                       _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))),
                                          _mm_cmpeq_epi8(bytes, _mm_set1_epi8('=')));
  // Bit 16 and every bit from the piece's end on stand for its end.
  const unsigned piece_end = length < 16 ? ~0u << length : 1u << 16;
  const unsigned separator_mask = static_cast<unsigned>(_mm_movemask_epi8(separators));
  const unsigned key_length = static_cast<unsigned>(__builtin_ctz(separator_mask | piece_end));
  const unsigned after_key = ~separator_mask & (~0u << key_length);
  const unsigned value_offset = static_cast<unsigned>(__builtin_ctz(after_key | piece_end));
  if (value_offset < 16 || length == 16) {
    // Bytes above 0x7F compare as negative, so they are never capitals.
    const __m128i capitals = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('A' - 1)),
                                           _mm_cmplt_epi8(bytes, _mm_set1_epi8('Z' + 1)));
    const unsigned capital_mask = static_cast<unsigned>(_mm_movemask_epi8(capitals));
    return {key_length, std::min<std::size_t>(value_offset, length),
            (capital_mask & ((1u << key_length) - 1)) != 0};
  }
#endif
  return measure_slowly(key, end);
}

}  // namespace

long string_source::read_bytes(char* buffer, std::size_t capacity) {
  const std::size_t count = std::min(capacity, bytes_.size());
  std::memcpy(buffer, bytes_.data(), count);
  bytes_.remove_prefix(count);
  return static_cast<long>(count);
}

// Reads a whole block, or what is left of the source, and maps its stops.
void menu_reader::fill_spare() {
  block& filling = *spare_;
  char* const data = filling.bytes + headroom;
  std::size_t length = 0;
  bool ended = false;
  bool failed = false;
  while (length < block_capacity) {
    const long count = source_.read_bytes(data + length, block_capacity - length);
    if (count <= 0) {
      ended = true;
      failed = count < 0;
      break;
    }
    length += static_cast<std::size_t>(count);
  }
  filling.length = length;
  filling.source_ended = ended;
  filling.source_failed = failed;
  // Whatever an earlier block left there, the padding reads the same.
  std::memset(data + length, 0, piece_padding);
  const std::size_t first_word = headroom / 64;
  const std::size_t words = (length + 63) / 64;
  for (std::size_t word = 0; word < words; ++word) {
    filling.stop_map[first_word + word] = plain_stops_in_64(data + word * 64, length - word * 64);
  }
  filling.stop_map[first_word + words] = 0;
  filling.stop_map[first_word + words + 1] = 0;
}

void menu_reader::fill(void* reader) {
  static_cast<menu_reader*>(reader)->fill_spare();
}

// Moves on to the next block, with what is left of this one copied in front
// of it, and has the worker read the block after; returns false when no more
// bytes will come.
bool menu_reader::take_next_block() {
  if (at_end_) {
    return false;
  }
  if (spare_on_its_way_) {
    worker_.wait();
  } else {
    // The first block is read at once: a small menu then starts no thread.
    fill_spare();
  }
  const std::size_t left = block_length_ - block_position_;
  block& next = *spare_;
  std::memcpy(next.bytes + headroom - left, block_ + block_position_, left);
  for (std::size_t word = (headroom - left) / 64; word < headroom / 64; ++word) {
    next.stop_map[word] = plain_stops_in_64(next.bytes + word * 64, 64);
  }
  spare_ = current_;
  current_ = &next;
  block_ = next.bytes;
  stop_map_ = next.stop_map;
  block_position_ = headroom - left;
  block_length_ = headroom + next.length;
  at_end_ = next.source_ended;
  failed_ = next.source_failed;
  mark_top_up();
  spare_on_its_way_ = !at_end_;
  if (spare_on_its_way_) {
    worker_.start(fill, this);
  }
  return true;
}

// The offset of the first stop at or after `position`, or `limit` when there
// is none before it. Nearly every line is shorter than 64 bytes, so one look
// at the 64 bits from `position` on finds its end.
std::size_t menu_reader::next_stop(std::size_t position, std::size_t limit) const {
  const std::size_t word = position / 64;
  const unsigned shift = static_cast<unsigned>(position % 64);
  const std::uint64_t here = stop_map_[word];
  const std::uint64_t next = stop_map_[word + 1];
  // The 64 bits from `position` on, taken from both words; `next` is shifted
  // in two steps, so that the shift stays defined where `shift` is 0.
  const std::uint64_t ahead = (here >> shift) | ((next << 1) << (63 - shift));
  std::size_t stop = limit;
  if (ahead != 0) {
    stop = position + static_cast<std::size_t>(lowest_bit(ahead));
  } else if (next != 0) {
    // The bits of `next` before `shift` were in `ahead`, so this stop is
    // more than 63 bytes on.
    stop = (word + 1) * 64 + static_cast<std::size_t>(lowest_bit(next));
  } else {
    for (std::size_t later = word + 2; later * 64 < limit; ++later) {
      if (stop_map_[later] != 0) {
        stop = later * 64 + static_cast<std::size_t>(lowest_bit(stop_map_[later]));
        break;
      }
    }
  }
  return std::min(stop, limit);
}

// The common piece: plain text that ends in LF or CR LF, or fills the piece,
// taken where it stands in the block.
bool menu_reader::take_plain_piece(std::string_view& piece) {
  const std::size_t start = block_position_;
  const std::size_t window = std::min(block_length_ - start, line_piece_capacity);
  const std::size_t stop = next_stop(start, start + window);
  std::size_t next_start;
  if (stop == start + window) {
    if (window < line_piece_capacity) {
      return false;
    }
    next_start = stop;
  } else if (block_[stop] == line_feed) {
    next_start = stop + 1;
  } else if (block_[stop] == carriage_return && stop + 1 < block_length_ &&
             block_[stop + 1] == line_feed) {
    next_start = stop + 2;
  } else {
    return false;
  }
  piece = std::string_view(block_ + start, stop - start);
  block_position_ = next_start;
  return true;
}

// Any other piece, byte by byte: CRs anywhere, a Ctrl-Z, a NUL, the end of
// the file, or a piece that runs past the block.
read_status menu_reader::assemble_piece(std::string_view& piece) {
  std::size_t length = 0;
  bool line_feed_seen = false;
  bool ran_out = false;
  // The line feed counts towards the piece's capacity, so it fits only while
  // fewer than the capacity's characters have been taken.
  while (!line_feed_seen && length < line_piece_capacity) {
    if (block_position_ == block_length_ && !take_next_block()) {
      ran_out = true;
      break;
    }
    const char* run = block_ + block_position_;
    const std::size_t room =
        std::min(block_length_ - block_position_, line_piece_capacity - length);
    std::size_t run_length = 0;
    while (run_length < room && !is_stop(run[run_length])) {
      ++run_length;
    }
    std::memcpy(piece_ + length, run, run_length);
    length += run_length;
    block_position_ += run_length;
    if (run_length == room) {
      continue;
    }
    const char stop = run[run_length];
    ++block_position_;
    if (stop == control_z) {
      // Nothing after the mark belongs to the menu, not even a failed read.
      block_length_ = block_position_;
      at_end_ = true;
      failed_ = false;
      mark_top_up();
      break;
    }
    line_feed_seen = stop == line_feed;
  }
  if (ran_out && failed_) {
    return read_status::read_error;
  }
  if (length == 0 && !line_feed_seen) {
    return read_status::end_of_file;
  }
  const void* nul = std::memchr(piece_, '\0', length);
  if (nul != nullptr) {
    length = static_cast<std::size_t>(static_cast<const char*>(nul) - piece_);
  }
  piece = std::string_view(piece_, length);
  return read_status::piece;
}

read_status read_menu_line(menu_reader& reader, std::string_view& piece) {
  if (reader.needs_top_up()) {
    reader.take_next_block();
  }
  if (reader.take_plain_piece(piece)) {
    return read_status::piece;
  }
  return reader.assemble_piece(piece);
}

bool split_directive(std::string_view piece, directive& result) {
  const char* position = piece.data();
  const char* const end = position + piece.size();
  while (position != end && is_blank(*position)) {
    ++position;
  }
  if (position == end || *position == '#') {
    return false;
  }
  const char* const key_start = position;
  const key_and_value found = measure_key_and_value(key_start, end);
  if (found.key_has_upper_case) {
    std::transform(key_start, key_start + found.key_length, result.lower_case_key_, lower_case);
    result.key_ = std::string_view(result.lower_case_key_, found.key_length);
  } else {
    result.key_ = std::string_view(key_start, found.key_length);
  }
  // The run between key and value may mix spaces, tabs and "=" freely, so a
  // value never starts with one of them.
  const char* const value_start = key_start + found.value_offset;
  result.value_ = std::string_view(value_start, static_cast<std::size_t>(end - value_start));
  return true;
}

}  // namespace dirbake
