// The menu file's text layer: a DOS text file (CR LF or LF line ends, a
// Ctrl-Z that ends it) delivered as line pieces of at most 511 characters.
#ifndef DIRBAKE_MENU_TEXT_H
#define DIRBAKE_MENU_TEXT_H

#include <cstddef>
#include <string_view>

#include "io/byte_source.h"
#include "scan/stop_bytes.h"

namespace dirbake {

// The longest piece one read delivers. A longer physical line goes on in the
// next piece, which counts as a line of its own.
constexpr std::size_t line_piece_capacity = 511;

// Every piece is followed by at least this many bytes that may be read, so
// that a short value can be copied into its field as one block.
constexpr std::size_t piece_padding = 64;

enum class read_status { piece, end_of_file, read_error };

// What ended a piece, for a reader of the menu that wants to know more than
// the piece's text.
enum class piece_end : unsigned char {
  line_feed,
  // The piece is full; the physical line goes on in the next piece.
  capacity,
  // The file ended, or a Ctrl-Z ended it, before a line feed.
  end_of_text,
};

struct piece_facts {
  piece_end end = piece_end::line_feed;
  // A NUL stood in the piece: the text ends there, the rest is ignored.
  bool cut_at_nul = false;
};

// Turns a byte source into line pieces. It reads in blocks of a fixed size,
// so that its memory is the same whatever the length of the file or of its
// lines.
class menu_reader : private block_preparer {
 public:
  explicit menu_reader(byte_source& source) : source_(source) {}
  // A read announced ahead may still be filling a block.
  ~menu_reader() override;
  menu_reader(const menu_reader&) = delete;
  menu_reader& operator=(const menu_reader&) = delete;

  const piece_facts& last_piece() const { return facts_; }
  // Once the pieces have ended at a Ctrl-Z: whether anything but blanks,
  // line ends and further end marks follows it. Reads the rest of the file.
  bool text_after_end_mark();

 private:
  friend read_status read_menu_line(menu_reader& reader, std::string_view& piece);

  void prepare_block(char* buffer, long count) override;
  bool take_plain_piece(std::string_view& piece);
  read_status assemble_piece(std::string_view& piece);
  std::string_view finish_piece(std::size_t length, bool line_feed_seen);
  void stop_at_end_mark();
  bool read_next_block();

  static constexpr std::size_t block_capacity = 256 * 1024;

  struct block {
    // A look for stop bytes may reach a window past the bytes read.
    char bytes[block_capacity + scan::window_size + piece_padding];
    scan::stop_map<block_capacity> stops;
    // How many bytes the map was made for, or -1.
    long mapped = -1;
  };

  byte_source& source_;
  // The block being cut into pieces, and the one the source may be filling
  // meanwhile.
  block blocks_[2];
  block* block_ = &blocks_[0];
  block* spare_block_ = &blocks_[1];
  bool read_ahead_announced_ = false;
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  // The source has no more bytes to give: it ended, or failed.
  bool source_done_ = false;
  bool source_failed_ = false;
  // What followed a Ctrl-Z in its block.
  bool end_mark_seen_ = false;
  bool more_after_mark_block_ = false;
  std::size_t after_mark_start_ = 0;
  std::size_t after_mark_end_ = 0;
  piece_facts facts_;
  char piece_[line_piece_capacity + piece_padding] = {};
};

// Delivers the next piece of the menu: its text without the line feed, cut
// at a NUL, padded, and valid until the next call. A piece is delivered even when it
// holds nothing but its line feed: a blank line.
read_status read_menu_line(menu_reader& reader, std::string_view& piece);

}  // namespace dirbake

#endif  // DIRBAKE_MENU_TEXT_H
