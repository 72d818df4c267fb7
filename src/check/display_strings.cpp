// The bounded memory of the display strings seen in a menu.
#include "check/display_strings.h"

#include <cstring>
#include <functional>

namespace dirbake {

namespace {

constexpr std::size_t first_table_size = 64;
constexpr std::size_t block_size = 16 * 1024;
// A kept string's line and length come before its bytes.
constexpr std::size_t header_size = sizeof(long long) + sizeof(std::uint32_t);
// Where a string is kept: its block, and its place in that block, which is
// below this.
constexpr unsigned place_bits = 16;
static_assert(block_size <= (std::size_t{1} << place_bits));

std::uint32_t hash_of(std::string_view text) {
  return static_cast<std::uint32_t>(std::hash<std::string_view>()(text));
}

}  // namespace

display_string_memory::kept_string display_string_memory::kept(std::uint32_t kept_at) const {
  const std::uint32_t where = kept_at - 1;
  const char* record = blocks_[where >> place_bits].get() + (where & ((1U << place_bits) - 1));
  long long line;
  std::uint32_t length;
  std::memcpy(&line, record, sizeof line);
  std::memcpy(&length, record + sizeof line, sizeof length);
  return {line, std::string_view(record + header_size, length)};
}

// Names are at most 128 bytes; a longer string, which no menu makes, gets
// a block of its own, which it begins.
std::uint32_t display_string_memory::keep(std::string_view display_string, long long line) {
  const std::size_t size = header_size + display_string.size();
  if (blocks_.empty() || last_block_size_ - last_block_used_ < size) {
    const std::size_t new_size = size > block_size ? size : block_size;
    blocks_.emplace_back(new char[new_size]);
    last_block_size_ = new_size;
    last_block_used_ = 0;
  }
  char* record = blocks_.back().get() + last_block_used_;
  const auto length = static_cast<std::uint32_t>(display_string.size());
  std::memcpy(record, &line, sizeof line);
  std::memcpy(record + sizeof line, &length, sizeof length);
  std::memcpy(record + header_size, display_string.data(), display_string.size());
  const auto where =
      static_cast<std::uint32_t>(((blocks_.size() - 1) << place_bits) | last_block_used_);
  last_block_used_ += size;
  return where + 1;
}

void display_string_memory::insert(place found) {
  const std::size_t mask = table_.size() - 1;
  std::size_t index = found.hash & mask;
  while (table_[index].kept_at != 0) {
    index = (index + 1) & mask;
  }
  table_[index] = found;
}

void display_string_memory::grow_table() {
  std::vector<place> old_table(table_.empty() ? first_table_size : table_.size() * 2);
  old_table.swap(table_);
  for (const place& found : old_table) {
    if (found.kept_at != 0) {
      insert(found);
    }
  }
}

display_string_memory::recall display_string_memory::remember(std::string_view display_string,
                                                              long long line) {
  const std::uint32_t hash = hash_of(display_string);
  if (!table_.empty()) {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t index = hash & mask; table_[index].kept_at != 0; index = (index + 1) & mask) {
      if (table_[index].hash == hash) {
        const kept_string earlier = kept(table_[index].kept_at);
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
    insert({keep(display_string, line), hash});
    ++count_;
    return {};
  }
  const bool first_left_out = !full_;
  full_ = true;
  return {0, first_left_out};
}

}  // namespace dirbake
