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

// The length of the key that starts at `key`, up to the first space, tab or
// "=", and whether it holds a capital letter. Keys are short, so one look at
// 16 bytes nearly always finds the end where the processor can.
std::size_t measure_key(const char* key, const char* end, bool& has_upper_case) {
#if defined(__SSE2__)
  if (end - key >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key));
    const __m128i separators =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))),
                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8('=')));
    const unsigned separator_mask = static_cast<unsigned>(_mm_movemask_epi8(separators));
    if (separator_mask != 0) {
      // Bytes above 0x7F compare as negative, so they are never capitals.
      const __m128i capitals = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('A' - 1)),
                                             _mm_cmplt_epi8(bytes, _mm_set1_epi8('Z' + 1)));
      const unsigned capital_mask = static_cast<unsigned>(_mm_movemask_epi8(capitals));
      const unsigned length = static_cast<unsigned>(__builtin_ctz(separator_mask));
      has_upper_case = (capital_mask & ((1u << length) - 1)) != 0;
      return length;
    }
  }
#endif
  const char* position = key;
  while (position != end && !is_separator(*position)) {
    has_upper_case |= is_upper_case(*position);
    ++position;
  }
  return static_cast<std::size_t>(position - key);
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
  map_stops();
  return true;
}

// Keeps more than a whole piece in the block, so that nearly every piece can
// be taken as it stands there.
void menu_reader::top_up() {
  std::size_t available = block_length_ - block_position_;
  std::memmove(block_, block_ + block_position_, available);
  block_position_ = 0;
  while (available <= line_piece_capacity && !at_end_) {
    const long count = source_.read_bytes(block_ + available, block_capacity - available);
    if (count <= 0) {
      at_end_ = true;
      failed_ = count < 0;
    } else {
      available += static_cast<std::size_t>(count);
    }
  }
  block_length_ = available;
  map_stops();
}

void menu_reader::map_stops() {
  const std::size_t words = (block_length_ + 63) / 64;
  for (std::size_t word = 0; word < words; ++word) {
    stop_map_[word] = plain_stops_in_64(block_ + word * 64, block_length_ - word * 64);
  }
  stop_map_[words] = 0;
  stop_map_[words + 1] = 0;
}

// The offset of the first stop at or after `position`, or `limit` when there
// is none before it. Nearly every line ends in its own map word or the next,
// so both are looked at and one is chosen without a branch.
std::size_t menu_reader::next_stop(std::size_t position, std::size_t limit) const {
  const std::size_t word = position / 64;
  const unsigned shift = static_cast<unsigned>(position % 64);
  const std::uint64_t here = stop_map_[word] >> shift;
  const std::uint64_t next = stop_map_[word + 1];
  // The extra high bit keeps the bit count defined; its result is not used.
  const std::size_t in_here =
      position + static_cast<std::size_t>(lowest_bit(here | (std::uint64_t{1} << 63)));
  const std::size_t in_next =
      (word + 1) * 64 + static_cast<std::size_t>(lowest_bit(next | (std::uint64_t{1} << 63)));
  const std::size_t choose_here = std::size_t{0} - static_cast<std::size_t>(here != 0);
  std::size_t stop = (in_here & choose_here) | (in_next & ~choose_here);
  if ((here | next) == 0) {
    stop = limit;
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
    if (block_position_ == block_length_ && !refill()) {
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
      block_length_ = block_position_;
      at_end_ = true;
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
    reader.top_up();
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
  bool has_upper_case = false;
  const std::size_t key_length = measure_key(key_start, end, has_upper_case);
  position += key_length;
  if (has_upper_case) {
    std::transform(key_start, position, result.lower_case_key_, lower_case);
    result.key_ = std::string_view(result.lower_case_key_, key_length);
  } else {
    result.key_ = std::string_view(key_start, key_length);
  }
  // The run between key and value may mix spaces, tabs and "=" freely, so a
  // value never starts with one of them.
  while (position != end && is_separator(*position)) {
    ++position;
  }
  result.value_ = std::string_view(position, static_cast<std::size_t>(end - position));
  return true;
}

}  // namespace dirbake
