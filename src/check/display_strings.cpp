// The bounded memory of the display strings seen in a menu.
#include "check/display_strings.h"

#include <cstring>
#include <functional>

namespace dirbake {

namespace {

constexpr std::size_t first_table_size = 64;
constexpr std::size_t block_bits = 14;
constexpr std::size_t block_size = std::size_t{1} << block_bits;
// A kept string's line and length come before its bytes.
constexpr std::size_t header_size = sizeof(long long) + sizeof(std::uint32_t);
// A place in the table holds where its string's record begins, plus one,
// below this bit, and the top bits of the string's hash from it on.
constexpr unsigned tag_shift = 24;
constexpr std::uint32_t where_mask = (std::uint32_t{1} << tag_shift) - 1;
// The records' room, in blocks: 16 MiB, where 10,000 names take at most
// 1.4 MiB.
constexpr std::size_t most_blocks = (std::size_t{1} << tag_shift) / block_size;

std::size_t hash_of(std::string_view text) {
  return std::hash<std::string_view>()(text);
}

// The place's tag, from bits the table's index does not use.
std::uint32_t tag_of(std::size_t hash) {
  return static_cast<std::uint32_t>(hash >> (sizeof(std::size_t) * 8 - 8)) << tag_shift;
}

}  // namespace

display_string_memory::kept_string display_string_memory::kept(std::uint32_t place) const {
  const std::uint32_t where = (place & where_mask) - 1;
  const char* record = blocks_[where >> block_bits].get() + (where & (block_size - 1));
  long long line;
  std::uint32_t length;
  std::memcpy(&line, record, sizeof line);
  std::memcpy(&length, record + sizeof line, sizeof length);
  return {line, std::string_view(record + header_size, length)};
}

// Returns where the record begins, plus one, or 0 where there is no room.
// A record longer than a block, which no name makes, gets blocks of its
// own, one allocation for all of them, so that every record is found from
// where it begins.
std::uint32_t display_string_memory::keep(std::string_view display_string, long long line) {
  const std::size_t size = header_size + display_string.size();
  if (blocks_.empty() || block_size - last_block_used_ < size) {
    const std::size_t blocks = (size + block_size - 1) / block_size;
    if (blocks_.size() + blocks > most_blocks) {
      return 0;
    }
    blocks_.emplace_back(new char[blocks * block_size]);
    // The later blocks of a long record are never looked up by themselves,
    // and the next record begins a block of its own.
    blocks_.resize(blocks_.size() + blocks - 1);
    last_block_used_ = blocks == 1 ? size : block_size;
    return store(blocks_.size() - blocks, 0, display_string, line);
  }
  const std::size_t at = last_block_used_;
  last_block_used_ += size;
  return store(blocks_.size() - 1, at, display_string, line);
}

std::uint32_t display_string_memory::store(std::size_t block, std::size_t at,
                                           std::string_view display_string, long long line) {
  char* record = blocks_[block].get() + at;
  const auto length = static_cast<std::uint32_t>(display_string.size());
  std::memcpy(record, &line, sizeof line);
  std::memcpy(record + sizeof line, &length, sizeof length);
  std::memcpy(record + header_size, display_string.data(), display_string.size());
  return static_cast<std::uint32_t>((block << block_bits) + at + 1);
}

void display_string_memory::insert(std::uint32_t place, std::size_t hash) {
  const std::size_t mask = table_.size() - 1;
  std::size_t index = hash & mask;
  while (table_[index] != 0) {
    index = (index + 1) & mask;
  }
  table_[index] = place;
}

void display_string_memory::grow_table() {
  std::vector<std::uint32_t> old_table(table_.empty() ? first_table_size : table_.size() * 2);
  old_table.swap(table_);
  for (const std::uint32_t place : old_table) {
    if (place != 0) {
      insert(place, hash_of(kept(place).text));
    }
  }
}

display_string_memory::recall display_string_memory::remember(std::string_view display_string,
                                                              long long line) {
  const std::size_t hash = hash_of(display_string);
  const std::uint32_t tag = tag_of(hash);
  if (!table_.empty()) {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t index = hash & mask; table_[index] != 0; index = (index + 1) & mask) {
      if ((table_[index] & ~where_mask) == tag) {
        const kept_string earlier = kept(table_[index]);
        if (earlier.text == display_string) {
          return {earlier.line, false};
        }
      }
    }
  }
  if (count_ < capacity) {
    if ((count_ + 1) * 4 > table_.size() * 3) {
      grow_table();
    }
    const std::uint32_t where = keep(display_string, line);
    if (where != 0) {
      insert(tag | where, hash);
      ++count_;
    }
    return {};
  }
  const bool first_left_out = !full_;
  full_ = true;
  return {0, first_left_out};
}

}  // namespace dirbake
