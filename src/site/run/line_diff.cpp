// The comparison diff makes, step by step: the lines made ready for the
// search, the lines a shortest difference changes marked, and the runs of
// changed lines gathered into the changes that the hunks are made of.
#include "site/run/line_diff.h"

#include <utility>

#include "site/run/change_search.h"
#include "site/run/compared_lines.h"
#include "site/run/unified_diff.h"

namespace dirbake {

namespace {

using offset = std::ptrdiff_t;

}  // namespace

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

void append_as_it_stands(std::string& shown, std::string_view line) {
  shown += line;
}

text_comparison::text_comparison(std::string_view old_text, std::string_view new_text,
                                 unsigned long long most_steps)
    : old_lines_(lines_of(old_text)), new_lines_(lines_of(new_text)) {
  compared_lines lines = lines_to_compare(old_text, new_text, old_lines_, new_lines_);
  compared_side& old_side = lines.old_side;
  compared_side& new_side = lines.new_side;
  cut_short_ = !mark_changes(old_side, new_side, most_steps);
  offset old_line = 0;
  offset new_line = 0;
  for (;;) {
    const bool old_at_end = old_line >= old_side.count();
    const bool new_at_end = new_line >= new_side.count();
    if (!old_side.changed(old_line) && !new_side.changed(new_line)) {
      // Unchanged lines pair off one to one, so both sides end together.
      if (old_at_end || new_at_end) {
        break;
      }
      ++old_line;
      ++new_line;
      continue;
    }
    line_change change;
    change.old_first = static_cast<std::size_t>(lines.first + old_line);
    change.new_first = static_cast<std::size_t>(lines.first + new_line);
    while (old_side.changed(old_line)) {
      ++old_line;
    }
    while (new_side.changed(new_line)) {
      ++new_line;
    }
    change.deleted = static_cast<std::size_t>(lines.first + old_line) - change.old_first;
    change.inserted = static_cast<std::size_t>(lines.first + new_line) - change.new_first;
    removed_ += change.deleted;
    added_ += change.inserted;
    changes_.push_back(change);
  }
}

std::string text_comparison::unified(const diff_headers& headers, std::size_t lines_before,
                                     const line_shower& show) const {
  return unified_diff(old_lines_, new_lines_, changes_, headers, lines_before, show);
}

}  // namespace dirbake
