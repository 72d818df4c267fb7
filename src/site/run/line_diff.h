// Two texts compared line by line the way GNU diff compares two files, and
// the difference written as its `diff -u` writes it, so that a preview's
// diff reads like any other and the counts of lines added and removed are
// the ones diff would give.
#ifndef DIRBAKE_SITE_RUN_LINE_DIFF_H
#define DIRBAKE_SITE_RUN_LINE_DIFF_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dirbake {

// The text cut after each line feed, which each line keeps; a last line
// without one is a line too.
std::vector<std::string_view> lines_of(std::string_view text);

// Lines counted from 0: the `deleted` old lines from `old_first` give way to
// the `inserted` new lines from `new_first`.
struct line_change {
  std::size_t old_first = 0;
  std::size_t deleted = 0;
  std::size_t new_first = 0;
  std::size_t inserted = 0;
};

struct diff_headers {
  std::string old_name;
  std::string new_name;
};

// diff -u shows three lines around each change, and keeps as many of the
// identical ends in the comparison.
constexpr std::size_t unified_context_lines = 3;

// Appends a line as it is to be shown, given without its line feed.
using line_shower = std::function<void(std::string& shown, std::string_view line)>;
void append_as_it_stands(std::string& shown, std::string_view line);

// The search for the shortest difference takes time that grows with the
// product of the lines and the changes. Past this many steps the lines not
// yet matched are taken as changed, which is still a true difference.
constexpr unsigned long long default_most_diff_steps = 250'000'000;

class text_comparison {
 public:
  // The texts must outlive the comparison.
  text_comparison(std::string_view old_text, std::string_view new_text,
                  unsigned long long most_steps = default_most_diff_steps);

  const std::vector<line_change>& changes() const { return changes_; }
  std::size_t lines_added() const { return added_; }
  std::size_t lines_removed() const { return removed_; }
  // The search ran out of steps: the difference is true, but not always
  // the shortest.
  bool cut_short() const { return cut_short_; }

  // Empty where the texts are the same. `lines_before` lines of both files
  // come before the texts, and number the hunks.
  std::string unified(const diff_headers& headers, std::size_t lines_before = 0,
                      const line_shower& show = append_as_it_stands) const;

 private:
  std::vector<std::string_view> old_lines_;
  std::vector<std::string_view> new_lines_;
  std::vector<line_change> changes_;
  std::size_t added_ = 0;
  std::size_t removed_ = 0;
  bool cut_short_ = false;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_LINE_DIFF_H
