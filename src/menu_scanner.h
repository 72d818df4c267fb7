// The lexical layer of the menu file: DOS text lines cut into pieces, and each
// piece split into a key and a value.
#ifndef DIRBAKE_MENU_SCANNER_H
#define DIRBAKE_MENU_SCANNER_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "background_worker.h"

namespace dirbake {

// The longest piece one read delivers, not counting the terminator. A longer
// physical line continues in the next piece, which counts as a line of its own.
constexpr std::size_t line_piece_capacity = 511;

// Every piece is followed by at least this many bytes that may be read, so
// that short keys and values can be looked at and copied in whole blocks.
constexpr std::size_t piece_padding = 64;

// Where the menu bytes come from: a file in the program, a string in tests.
class byte_source {
 public:
  virtual ~byte_source() = default;
  // Fills up to `capacity` bytes; returns how many, 0 at the end, or -1 when
  // the read failed.
  virtual long read_bytes(char* buffer, std::size_t capacity) = 0;
};

// Serves the bytes of a string, for tests, benchmarks and the fuzzer.
class string_source : public byte_source {
 public:
  explicit string_source(std::string_view bytes) : bytes_(bytes) {}
  long read_bytes(char* buffer, std::size_t capacity) override;

 private:
  std::string_view bytes_;
};

enum class read_status { piece, end_of_file, read_error };

// Turns a byte source into line pieces. Reads in large blocks, so its memory
// stays the same whatever the length of the file or of its lines; while one
// block is cut into pieces, a background worker reads the next.
class menu_reader {
 public:
  explicit menu_reader(byte_source& source) : source_(source) {}
  menu_reader(const menu_reader&) = delete;
  menu_reader& operator=(const menu_reader&) = delete;

 private:
  friend read_status read_menu_line(menu_reader& reader, std::string_view& piece);

  // What is left of a block when the next one is taken, at most a piece, is
  // copied in front of the next one, so that a piece never spans two blocks.
  static constexpr std::size_t headroom = 512;
  static_assert(headroom > line_piece_capacity && headroom % 64 == 0);
  static constexpr std::size_t block_capacity = 256 * 1024;
  struct block {
    // The padding lets the last bytes be looked at 64 at a time, and pads
    // the last piece.
    char bytes[headroom + block_capacity + piece_padding];
    // One bit for each byte that a piece cannot hold as it stands there (CR,
    // LF, Ctrl-Z, NUL), made once for each block. Finding where a line ends
    // is then a count of bits that takes no guess, instead of a scan of its
    // bytes. Two words of zeros close the map.
    std::uint64_t stop_map[(headroom + block_capacity) / 64 + 2];
    // Bytes read, after the headroom.
    std::size_t length = 0;
    // The source ended or failed while this block was read.
    bool source_ended = false;
    bool source_failed = false;
  };

  // Whether less than a whole piece is left in the block and more may come.
  bool needs_top_up() const { return block_position_ >= top_up_from_; }
  // Works out, once for each block, where `needs_top_up` starts to hold, so
  // that a piece costs one comparison to know.
  void mark_top_up() {
    const std::size_t last_piece_start =
        block_length_ > line_piece_capacity ? block_length_ - line_piece_capacity : 0;
    top_up_from_ = at_end_ ? static_cast<std::size_t>(-1) : last_piece_start;
  }
  bool take_next_block();
  static void fill(void* reader);
  void fill_spare();
  bool take_plain_piece(std::string_view& piece);
  read_status assemble_piece(std::string_view& piece);
  std::size_t next_stop(std::size_t position, std::size_t limit) const;

  byte_source& source_;
  block blocks_[2];
  block* current_ = &blocks_[0];
  block* spare_ = &blocks_[1];
  // The block being cut; offsets count from the start of its headroom.
  const char* block_ = blocks_[0].bytes;
  const std::uint64_t* stop_map_ = blocks_[0].stop_map;
  std::size_t block_position_ = headroom;
  std::size_t block_length_ = headroom;
  std::size_t top_up_from_ = 0;
  // No more bytes will come: the source ended, failed, or held a Ctrl-Z.
  bool at_end_ = false;
  bool failed_ = false;
  // The worker is reading the spare block.
  bool spare_on_its_way_ = false;
  char piece_[line_piece_capacity + piece_padding] = {};
  // Last, so that it has finished reading before the blocks are gone.
  background_worker worker_;
};

// Delivers the next piece of the menu: its text without the line feed, cut at
// a NUL. The piece stays valid until the next call and is padded. A piece is
// delivered even when it holds no character but its line feed (a blank line).
read_status read_menu_line(menu_reader& reader, std::string_view& piece);

// One menu line as key and value. The key is lower-cased and never holds a
// space, a tab or "="; key and value refer into the piece they came from, or
// the key into the directive itself where lower-casing changed it.
class directive {
 public:
  directive() = default;
  directive(const directive&) = delete;
  directive& operator=(const directive&) = delete;

  std::string_view key() const { return key_; }
  std::string_view value() const { return value_; }

 private:
  friend bool split_directive(std::string_view piece, directive& result);
  std::string_view key_;
  std::string_view value_;
  char lower_case_key_[line_piece_capacity];
};

// Splits a padded piece into a directive, whose value is then padded too;
// returns false for a blank line or a comment.
bool split_directive(std::string_view piece, directive& result);

}  // namespace dirbake

#endif  // DIRBAKE_MENU_SCANNER_H
