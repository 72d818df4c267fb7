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
  // 12 bytes of line and length, and a table takes 4 to 8 bytes a string:
  // names are at most 128 bytes, so this is about 1.4 MiB at most, and
  // 0.4 MiB for the 10,000 names of some 30 bytes of a large archive.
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
  struct kept_string {
    long long line;
    std::string_view text;
  };

  kept_string kept(std::uint32_t place) const;
  std::uint32_t keep(std::string_view display_string, long long line);
  std::uint32_t store(std::size_t block, std::size_t at, std::string_view display_string,
                      long long line);
  void insert(std::uint32_t place, std::size_t hash);
  void grow_table();

  // Where each string is kept, and a few bits of its hash, which spare most
  // comparisons; 0 marks a free place. The table is at most three quarters
  // full, and never larger than the capacity needs: it starts small and
  // doubles.
  std::vector<std::uint32_t> table_;
  std::size_t count_ = 0;
  // Each string's line, length and bytes, one after another in blocks that
  // never move, so that memory grows a block at a time.
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t last_block_used_ = 0;
  bool full_ = false;
};

}  // namespace dirbake

#endif  // DIRBAKE_CHECK_DISPLAY_STRINGS_H
