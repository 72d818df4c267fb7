// The display strings of a menu's items, remembered up to a fixed number,
// to find one used twice.
#ifndef DIRBAKE_CHECK_DISPLAY_STRINGS_H
#define DIRBAKE_CHECK_DISPLAY_STRINGS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace dirbake {

class display_string_memory {
 public:
  // A real menu has far fewer items. Each string is kept as its bytes with
  // 12 bytes of line and length, and a table takes 8 to 16 bytes a string:
  // names are at most 128 bytes, so this is about 1.5 MiB at most, and
  // half a MiB for the 10,000 names of some 30 bytes of a large archive.
  static constexpr std::size_t capacity = 10000;

  struct recall {
    // The name line of the earlier item with the display string, or 0.
    long long earlier_line = 0;
    // The display string is the first one the memory had no room for.
    bool first_left_out = false;
  };

  // Looks the display string up, and remembers it with its item's line while
  // there is room.
  recall remember(std::string_view display_string, long long line);

 private:
  // One place in the table: where a string is kept (plus one, so that 0
  // marks a free place) and the hash that spares most comparisons.
  struct place {
    std::uint32_t kept_at = 0;
    std::uint32_t hash = 0;
  };

  struct kept_string {
    long long line;
    std::string_view text;
  };

  kept_string kept(std::uint32_t kept_at) const;
  std::uint32_t keep(std::string_view display_string, long long line);
  void insert(place found);
  void grow_table();

  // The table is at most three quarters full, and never larger than the
  // capacity needs: it starts small and doubles.
  std::vector<place> table_;
  std::size_t count_ = 0;
  // Each string's line, length and bytes, one after another in blocks that
  // never move, so that memory grows a block at a time.
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t last_block_used_ = 0;
  std::size_t last_block_size_ = 0;
  bool full_ = false;
};

}  // namespace dirbake

#endif  // DIRBAKE_CHECK_DISPLAY_STRINGS_H
