// A gophermap read as gophernicus reads it: its lines, what each line is to
// the server, and the server's own rules for the text it sends.
#ifndef DIRBAKE_SITE_IMPORT_GOPHERMAP_LINE_H
#define DIRBAKE_SITE_IMPORT_GOPHERMAP_LINE_H

#include <cstddef>
#include <string>
#include <string_view>

namespace dirbake {

// gophernicus reads a map with fgets into a buffer of 1024 bytes, of which
// it fills 1022: a longer line goes on as a line of its own.
constexpr std::size_t gophernicus_line_capacity = 1022;
// The width gophernicus cuts info text to unless told otherwise (-w), and
// the widest it can be told.
constexpr std::size_t gophernicus_default_width = 67;
constexpr std::size_t gophernicus_widest = 200;

struct gophermap_line {
  // The text as the server takes it: up to a NUL, and without the line
  // feed and the last carriage return, with all that follows that.
  std::string_view text;
  // The line as an editor counts lines, which end at line feeds.
  long long number = 0;
  // A NUL cut the text.
  bool cut_at_nul = false;
  // Text stood after the last carriage return, and the server drops it.
  bool cut_at_carriage_return = false;
  // The line is longer than the server's buffer: this piece goes on in the
  // next, which the server reads as a line of its own.
  bool goes_on = false;
  // This piece is the rest of a line too long for the server's buffer.
  bool continues = false;
};

// Cuts a map's bytes into lines, the way gophernicus reads them.
class gophermap_reader {
 public:
  explicit gophermap_reader(std::string_view bytes) : rest_(bytes) {}
  // False once the map has no more lines.
  bool next(gophermap_line& line);
  // The line feeds still ahead: how many lines the server never reads
  // once it stops.
  std::size_t lines_left() const;

 private:
  std::string_view rest_;
  long long number_ = 1;
  bool in_long_line_ = false;
};

// What a line is to the server, by its first character alone.
enum class map_line_kind : unsigned char {
  comment,
  title,
  info,
  item,
  // -NAME: left out of the folder's listing.
  hidden_file,
  // :EXT=TYPE: the type of the listing's files that end so.
  type_for_extension,
  // ~: the users that have a folder of their own.
  user_list,
  // %: the virtual hosts.
  virtual_host_list,
  // =NAME: another map included, or a program run.
  include,
  // *: the folder's listing, and the end of the map.
  listing,
  // .: the end of the map.
  stop,
};

// An item line, type, name, selector, host and port split at its tabs.
struct map_item {
  char type = 0;
  std::string_view name;
  // An empty selector field stands for the name, and a relative one.
  std::string_view selector;
  bool has_host = false;
  std::string_view host;
  bool has_port = false;
  std::string_view port;
};

struct map_line {
  map_line_kind kind = map_line_kind::info;
  // After the first character: the title, the name to include, the file
  // to hide. For info text, the whole line.
  std::string_view text;
  map_item item;
};

map_line parse_map_line(std::string_view text);

// The port as gophernicus reads it, with atoi: blanks skipped, a sign, the
// digits up to the first that is none, 0 where there are none; a number
// too large for an int wraps as the C library's does.
std::string gophernicus_port(std::string_view field);

// Info text as gophernicus sends it: bytes that do not start a UTF-8
// sequence, by its loose test, are taken for Latin-1 and written as UTF-8,
// within its buffer of 1024 bytes.
std::string gophernicus_utf8(std::string_view text);

// The characters gophernicus counts in `text` when it cuts info text to its
// width: a byte of 0x80 or more followed by a continuation byte takes the
// continuation bytes its first byte announces with it.
std::size_t gophernicus_characters(std::string_view text);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_IMPORT_GOPHERMAP_LINE_H
