// The steps diff takes before its search, in its order: the identical ends
// set aside but for a few lines that a change may still slide into, each
// distinct line numbered, and lines that match nothing (or far too much)
// set aside. Where two shortest differences exist, diff picks one by these
// steps, so taking the same steps gives the same hunks.
#include "site/run/compared_lines.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "site/run/line_diff.h"

namespace dirbake {

namespace {

using offset = std::ptrdiff_t;

constexpr offset context_lines = unified_context_lines;

// The text as diff holds it: a line feed added after a last line that has
// none, and the fact remembered.
class held_text {
 public:
  explicit held_text(std::string_view text)
      : text_(text), missing_newline_(!text.empty() && text.back() != '\n') {}
  offset size() const { return static_cast<offset>(text_.size()) + (missing_newline_ ? 1 : 0); }
  char operator[](offset at) const {
    return at < static_cast<offset>(text_.size()) ? text_[static_cast<std::size_t>(at)] : '\n';
  }
  bool missing_newline() const { return missing_newline_; }
  // The number of the line that starts at `at`.
  offset line_at(offset at) const {
    const offset in_text = std::min(at, static_cast<offset>(text_.size()));
    const offset feeds = std::count(text_.begin(), text_.begin() + in_text, '\n');
    return feeds + (at > in_text ? 1 : 0);
  }

 private:
  std::string_view text_;
  bool missing_newline_;
};

// The lines worth comparing: from `first` to the end of each, the
// identical start and end left out but for the lines kept around them.
struct compared_region {
  offset first = 0;
  offset old_end = 0;
  offset new_end = 0;
};

compared_region identical_ends(const held_text& old_text, const held_text& new_text) {
  const offset old_size = old_text.size();
  const offset new_size = new_text.size();
  offset start = 0;
  const offset shorter = std::min(old_size, new_size);
  while (start < shorter && old_text[start] == new_text[start]) {
    ++start;
  }
  // The line feed added to an unfinished line is not part of the start
  // both share.
  if ((old_size - old_text.missing_newline() < start) !=
      (new_size - new_text.missing_newline() < start)) {
    --start;
  }
  offset kept = context_lines;
  while (start != 0) {
    if (old_text[start - 1] == '\n') {
      if (kept == 0) {
        break;
      }
      --kept;
    }
    --start;
  }
  compared_region region;
  region.first = old_text.line_at(start);
  offset old_end = old_size;
  offset new_end = new_size;
  if (old_text.missing_newline() == new_text.missing_newline()) {
    // The identical end stops where either text's identical start ends.
    offset stop = start + (old_size < new_size ? 0 : old_size - new_size);
    while (old_end != stop) {
      --old_end;
      --new_end;
      if (old_text[old_end] != new_text[new_end]) {
        ++old_end;
        ++new_end;
        stop = old_end;
        break;
      }
    }
    const bool at_line_starts = (old_end == 0 || old_text[old_end - 1] == '\n') &&
                                (new_end == 0 || new_text[new_end - 1] == '\n');
    offset skipped = context_lines + (at_line_starts ? 0 : 1);
    while (skipped-- > 0 && old_end != old_size) {
      while (old_text[old_end++] != '\n') {
      }
    }
    new_end += old_end - stop;
  }
  region.old_end = old_text.line_at(old_end);
  region.new_end = new_text.line_at(new_end);
  return region;
}

// Each distinct line gets a number from 1 up, the same in both texts.
// Sorting rather than hashing: no lines can be made to collide.
void number_lines(const std::vector<std::string_view>& old_lines,
                  const std::vector<std::string_view>& new_lines, const compared_region& region,
                  std::vector<offset>& old_classes, std::vector<offset>& new_classes,
                  offset& class_count) {
  const offset old_count = region.old_end - region.first;
  const offset new_count = region.new_end - region.first;
  const auto line = [&](offset number) {
    return number < old_count
               ? old_lines[static_cast<std::size_t>(region.first + number)]
               : new_lines[static_cast<std::size_t>(region.first + number - old_count)];
  };
  std::vector<offset> order(static_cast<std::size_t>(old_count + new_count));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](offset left, offset right) { return line(left) < line(right); });
  old_classes.assign(static_cast<std::size_t>(old_count), 0);
  new_classes.assign(static_cast<std::size_t>(new_count), 0);
  class_count = 0;
  for (std::size_t at = 0; at < order.size(); ++at) {
    if (at == 0 || line(order[at]) != line(order[at - 1])) {
      ++class_count;
    }
    const offset number = order[at];
    if (number < old_count) {
      old_classes[static_cast<std::size_t>(number)] = class_count;
    } else {
      new_classes[static_cast<std::size_t>(number - old_count)] = class_count;
    }
  }
  ++class_count;
}

enum discard_mark : char { keep = 0, discard = 1, perhaps_discard = 2 };

// A line that matches no line of the other text is changed whatever the
// search finds, and one that matches very many only slows it down: both
// are left out of the search, the latter only inside a run of the former.
void mark_discards(const compared_side& side, const std::vector<offset>& other_counts,
                   std::vector<char>& discards) {
  const offset end = side.count();
  discards.assign(static_cast<std::size_t>(end), keep);
  offset many = 5;
  offset quarter = end / 64;
  while ((quarter = quarter >> 2) > 0) {
    many *= 2;
  }
  for (offset line = 0; line < end; ++line) {
    const offset matches = other_counts[static_cast<std::size_t>(side.classes[line])];
    if (matches == 0) {
      discards[static_cast<std::size_t>(line)] = discard;
    } else if (matches > many) {
      discards[static_cast<std::size_t>(line)] = perhaps_discard;
    }
  }
}

// Cancels the provisional marks at the ends of a run of discards, up to
// three sure ones in a row or the first sure one eight lines in.
void cancel_at_run_end(std::vector<char>& discards, offset from, offset length, offset step) {
  offset in_a_row = 0;
  for (offset count = 0; count < length; ++count) {
    char& mark = discards[static_cast<std::size_t>(from + count * step)];
    if (count >= 8 && mark == discard) {
      break;
    }
    if (mark == perhaps_discard) {
      in_a_row = 0;
      mark = keep;
    } else if (mark == keep) {
      in_a_row = 0;
    } else {
      ++in_a_row;
    }
    if (in_a_row == 3) {
      break;
    }
  }
}

void settle_discards(std::vector<char>& discards) {
  const offset end = static_cast<offset>(discards.size());
  const auto mark = [&](offset line) -> char& { return discards[static_cast<std::size_t>(line)]; };
  for (offset line = 0; line < end; ++line) {
    if (mark(line) == perhaps_discard) {
      mark(line) = keep;
      continue;
    }
    if (mark(line) == keep) {
      continue;
    }
    offset run_end = line;
    offset provisional = 0;
    for (; run_end < end && mark(run_end) != keep; ++run_end) {
      provisional += mark(run_end) == perhaps_discard ? 1 : 0;
    }
    while (run_end > line && mark(run_end - 1) == perhaps_discard) {
      mark(--run_end) = keep;
      --provisional;
    }
    const offset length = run_end - line;
    if (provisional * 4 > length) {
      for (offset at = run_end; at > line;) {
        if (mark(--at) == perhaps_discard) {
          mark(at) = keep;
        }
      }
      continue;
    }
    // A run of provisional marks as long as about the square root of a
    // quarter of the run is kept in the search.
    offset minimum = 1;
    offset quarter = length >> 2;
    while (0 < (quarter >>= 2)) {
      minimum <<= 1;
    }
    ++minimum;
    offset in_a_row = 0;
    for (offset count = 0; count < length; ++count) {
      if (mark(line + count) != perhaps_discard) {
        in_a_row = 0;
      } else if (minimum == ++in_a_row) {
        count -= in_a_row;
      } else if (minimum < in_a_row) {
        mark(line + count) = keep;
      }
    }
    cancel_at_run_end(discards, line, length, 1);
    line += length - 1;
    cancel_at_run_end(discards, line, length, -1);
  }
}

void discard_confusing_lines(compared_side& old_side, compared_side& new_side, offset class_count) {
  std::vector<offset> old_counts(static_cast<std::size_t>(class_count), 0);
  std::vector<offset> new_counts(static_cast<std::size_t>(class_count), 0);
  for (const offset found : old_side.classes) {
    ++old_counts[static_cast<std::size_t>(found)];
  }
  for (const offset found : new_side.classes) {
    ++new_counts[static_cast<std::size_t>(found)];
  }
  std::vector<char> old_discards;
  std::vector<char> new_discards;
  mark_discards(old_side, new_counts, old_discards);
  mark_discards(new_side, old_counts, new_discards);
  settle_discards(old_discards);
  settle_discards(new_discards);
  const auto keep_searched = [](compared_side& side, const std::vector<char>& discards) {
    for (offset line = 0; line < side.count(); ++line) {
      if (discards[static_cast<std::size_t>(line)] == keep) {
        side.searched.push_back(side.classes[static_cast<std::size_t>(line)]);
        side.searched_at.push_back(line);
      } else {
        side.changed(line) = 1;
      }
    }
  };
  keep_searched(old_side, old_discards);
  keep_searched(new_side, new_discards);
}

compared_side side_of(std::vector<offset> classes) {
  compared_side side;
  side.classes = std::move(classes);
  side.changed_space.assign(side.classes.size() + 2, 0);
  return side;
}

}  // namespace

compared_lines lines_to_compare(std::string_view old_text, std::string_view new_text,
                                const std::vector<std::string_view>& old_lines,
                                const std::vector<std::string_view>& new_lines) {
  const compared_region region = identical_ends(held_text(old_text), held_text(new_text));
  std::vector<offset> old_classes;
  std::vector<offset> new_classes;
  offset class_count = 0;
  number_lines(old_lines, new_lines, region, old_classes, new_classes, class_count);
  compared_lines lines;
  lines.first = region.first;
  lines.old_side = side_of(std::move(old_classes));
  lines.new_side = side_of(std::move(new_classes));
  discard_confusing_lines(lines.old_side, lines.new_side, class_count);
  return lines;
}

}  // namespace dirbake
