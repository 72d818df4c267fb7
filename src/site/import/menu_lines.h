// The lines of a new menu, written under the menu format's rules so that
// they compile to the lines asked for, and what they cannot hold reported:
// a value loses its leading blanks and "=", a Ctrl-Z ends the menu, a
// carriage return vanishes, a line spills over at 511 characters, a name
// holds 128 bytes and a host 128, and a name line sets the port to 70
// while the host carries on. A text that clients read otherwise than the
// server means it, not being UTF-8, is said for the line it comes from.
#ifndef DIRBAKE_SITE_IMPORT_MENU_LINES_H
#define DIRBAKE_SITE_IMPORT_MENU_LINES_H

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/finding.h"
#include "site/import/import_report.h"

namespace dirbake {

// The most a menu line holds in one piece, short of a line that a check
// calls too long: 510 characters.
constexpr std::size_t menu_line_room = 510;
// A selector after "path " may fill a piece of 511 characters; the compile
// keeps it whole, though a check warns of the line's length.
constexpr std::size_t longest_menu_selector = 506;
constexpr std::size_t longest_menu_name = 128;
constexpr std::size_t longest_menu_host = 128;
constexpr std::size_t longest_menu_port = 6;

// Where a menu line comes from: a line of the gophermap or of a map it
// includes.
struct menu_source {
  std::size_t file = 0;
  long long line = 0;
};

// A menu item as its cache line is to read.
struct menu_item {
  std::string type;
  std::string name;
  std::string selector;
  std::string host;
  std::string port;
  // The server sends the name as it sends info text, which it converts
  // from Latin-1 where it is not UTF-8: a title.
  bool name_converted = false;
};

// A text as the menu holds it, and the menu line that holds it: 0 where
// none does.
struct held_text {
  std::string text;
  long long menu_line = 0;
};

class menu_lines {
 public:
  explicit menu_lines(import_report& report) : report_(report) {}

  // An info line; `subject` names its text in what is reported.
  held_text info(std::string_view text, const menu_source& from,
                 std::string_view subject = "the info text");
  // Writes the item, or, where its type, selector, host or port cannot be
  // held, says why and keeps `original` as a comment instead. `subject`
  // names its display string in what is reported, as "the name" or "the
  // title". Returns the name as it was written.
  held_text item(const menu_item& item, std::string_view subject, std::string_view original,
                 const menu_source& from);
  // A comment: "#" lines of the map as they are, other lines after "# ".
  void comment(std::string_view text, const menu_source& from);

  const std::string& text() const { return text_; }
  // How many lines are written so far.
  long long line_count() const { return static_cast<long long>(sources_.size()); }
  const std::vector<menu_source>& sources() const { return sources_; }
  // The source of a menu line, counted from 1 as an editor counts lines.
  const menu_source& source_of(long long menu_line) const;
  // Whether what a check finds of that kind on that line was reported.
  bool reported(long long menu_line, finding_kind kind) const;
  // Notes that what a check finds of that kind on that line was reported.
  void mark_reported(long long menu_line, finding_kind kind);

 private:
  // How the server sends the text that a line holds.
  enum class sent : unsigned char { as_it_stands, converted, never };
  // `part` names what the line holds, as "the selector".
  void write_line(std::string_view line, const menu_source& from, std::string_view part, sent how);
  void note_encoding(std::string_view line, const menu_source& from, std::string_view part,
                     sent how);
  std::string hold(std::string_view value, std::string_view subject, std::size_t room,
                   const menu_source& from);
  std::string hold_problem(const menu_item& item) const;

  import_report& report_;
  std::string text_;
  std::vector<menu_source> sources_;
  // The menu lines whose check findings of a kind were reported already.
  std::set<std::pair<long long, finding_kind>> reported_;
  // A check warns only of the first line that is not UTF-8.
  bool utf8_broken_ = false;
  // The host the next item is written with, unless it names another.
  std::string host_;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_IMPORT_MENU_LINES_H
