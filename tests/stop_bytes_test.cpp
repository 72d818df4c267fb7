#include "scan/stop_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace dirbake {
namespace {

// What a window's stop bytes are, one byte at a time.
std::uint64_t stop_bytes_by_hand(const char* text) {
  std::uint64_t stops = 0;
  for (unsigned offset = 0; offset < 64; ++offset) {
    const char byte = text[offset];
    if (byte == '\r' || byte == '\n' || byte == '\x1a' || byte == '\0') {
      stops |= std::uint64_t{1} << offset;
    }
  }
  return stops;
}

// Random bytes, thick with stop bytes and with their neighbours in value
// (0x09, 0x0B, 0x0C, 0x0E, 0x19, 0x1B, 0xFF), so that a kernel that matches
// the wrong byte or misplaces a bit shows.
std::string random_text(std::size_t size, unsigned seed) {
  static const char likely[] = {'\r',   '\n',   '\x1a', '\0',   '\t',   '\x0b', '\x0c',
                                '\x0e', '\x19', '\x1b', '\xff', '\x8a', 'a',    ' '};
  std::string text;
  unsigned state = seed;
  for (std::size_t index = 0; index < size; ++index) {
    state = state * 1103515245u + 12345u;
    const unsigned pick = (state >> 16) & 0x7fff;
    text += pick % 3 == 0 ? likely[pick % sizeof likely] : static_cast<char>(pick >> 5);
  }
  return text;
}

// The build's kernel, and each kernel this processor can run, agree with the
// plain reading at every alignment, with every number of stops.
TEST(stop_bytes, every_kernel_agrees_with_a_reading_by_hand_at_every_alignment) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    const std::string text = random_text(64 * 8 + 64, seed);
    for (std::size_t start = 0; start + 64 <= text.size(); ++start) {
      const char* window = text.data() + start;
      const std::uint64_t expected = stop_bytes_by_hand(window);
      ASSERT_EQ(scan::stop_bytes_in_window(window), expected) << "seed " << seed << " at " << start;
      ASSERT_EQ(scan::portable::stop_bytes_in_window(window), expected)
          << "seed " << seed << " at " << start;
#if defined(__SSE2__)
      ASSERT_EQ(scan::sse2::stop_bytes_in_window(window), expected)
          << "seed " << seed << " at " << start;
#endif
    }
  }
}

TEST(stop_bytes, finds_a_lone_stop_in_every_position_and_none_in_plain_text) {
  for (const char stop : {'\r', '\n', '\x1a', '\0'}) {
    for (unsigned position = 0; position < 64; ++position) {
      std::string text(64, 'x');
      text[position] = stop;
      EXPECT_EQ(scan::stop_bytes_in_window(text.data()), std::uint64_t{1} << position)
          << static_cast<int>(stop) << " at " << position;
    }
  }
  const std::string plain(64, '\x0b');
  EXPECT_EQ(scan::stop_bytes_in_window(plain.data()), 0u);
}

// A line's end found in the map is the first stop byte a plain search finds,
// from every position, for limits near and far.
TEST(stop_map, finds_the_stop_a_plain_search_finds) {
  constexpr std::size_t block_size = 4096;
  std::string block = random_text(block_size, 7);
  // Long runs without a stop, so that a search crosses several words.
  std::fill(block.begin() + 1000, block.begin() + 1300, 'z');
  block += std::string(64, '\0');
  for (const std::size_t length : {block_size, block_size - 37}) {
    auto map = std::make_unique<scan::stop_map<block_size>>();
    map->map(block.data(), length);
    for (std::size_t position = 0; position < length; ++position) {
      for (const std::size_t reach :
           {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{200}, std::size_t{511}}) {
        const std::size_t limit = std::min(position + reach, length);
        const std::size_t plain = block.find_first_of(std::string("\r\n\x1a\0", 4), position);
        const std::size_t expected = std::min(plain, limit);
        ASSERT_EQ(map->next_stop(position, limit), expected)
            << "length " << length << ", from " << position << ", limit " << limit;
      }
    }
  }
}

TEST(lowest_set_bit, both_ways_agree_on_every_position) {
  for (unsigned position = 0; position < 64; ++position) {
    const std::uint64_t lowest = std::uint64_t{1} << position;
    for (const std::uint64_t above : {0ull, ~0ull, 0x8040201008040201ull}) {
      const std::uint64_t bits = lowest | (position == 63 ? 0 : above << (position + 1));
      EXPECT_EQ(scan::lowest_set_bit(bits), position) << std::hex << bits;
      EXPECT_EQ(scan::portable::lowest_set_bit(bits), position) << std::hex << bits;
    }
  }
}

}  // namespace
}  // namespace dirbake
