// What an import could not carry over from a gophermap, said line by line
// in the form compilers use, within a bound: a few lines of each kind are
// kept, and all of them are counted.
#ifndef DIRBAKE_SITE_IMPORT_IMPORT_REPORT_H
#define DIRBAKE_SITE_IMPORT_IMPORT_REPORT_H

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace dirbake {

enum class import_note : unsigned char {
  // What the server makes only when it is asked: a listing, the users, the
  // virtual hosts, a program's output.
  made_when_asked,
  // A hidden file or a file type, which change only the listing.
  listing_setting,
  // An included file that is not read.
  include_left_out,
  // Leading spaces, tabs or "=" that a menu value loses.
  blanks_lost,
  // Bytes the menu cannot hold, or holds only in part.
  bytes_left_out,
  // Text the server converts from Latin-1.
  converted,
  // Text sent as it stands that is not UTF-8, which clients read it as.
  not_utf8,
  // Info text the server cuts to its width, or text wider than clients
  // show.
  width,
  // A line longer than the server's buffer, which it reads as two.
  split_line,
  // Lines after the end of the map, which the server never reads.
  never_read,
  // What a check of the new menu warns of.
  menu_check,
  count_of_notes
};

struct import_finding {
  // Which map the line is in: 0 for the gophermap, then its includes.
  std::size_t file = 0;
  long long line = 0;
  import_note note = import_note::made_when_asked;
  std::string text;
};

class import_report {
 public:
  static constexpr std::size_t kept_per_note = 20;

  void add(std::size_t file, long long line, import_note note, std::string text);
  // Counts a finding whose text is made only when it is kept.
  template <typename text_maker>
  void add_made(std::size_t file, long long line, import_note note, text_maker&& make_text) {
    if (keeps(note)) {
      add(file, line, note, make_text());
    } else {
      count(note);
    }
  }

  // Every finding of that note, kept or not.
  std::size_t count_of(import_note note) const { return tallies_[index(note)].found; }
  std::size_t total() const;
  // Puts the kept findings in the order of their maps and lines, as an
  // editor goes through them.
  void sort_by_line();
  const std::vector<import_finding>& kept() const { return kept_; }
  // Whether a finding of that note was made for that line.
  bool names(std::size_t file, long long line) const;

  // The lines to print, each "PATH:LINE: warning: TEXT", with the paths of
  // the maps in `shown_files` (already made safe to print), in the order
  // the findings were made, and last one line for each note that had more
  // than were kept.
  std::string lines(const std::vector<std::string>& shown_files) const;

 private:
  struct tally {
    std::size_t found = 0;
    std::size_t last_file = 0;
    long long last_line = 0;
  };
  static std::size_t index(import_note note) { return static_cast<std::size_t>(note); }
  bool keeps(import_note note) const { return tallies_[index(note)].found < kept_per_note; }
  void count(import_note note) { ++tallies_[index(note)].found; }

  std::array<tally, static_cast<std::size_t>(import_note::count_of_notes)> tallies_{};
  std::vector<import_finding> kept_;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_IMPORT_IMPORT_REPORT_H
