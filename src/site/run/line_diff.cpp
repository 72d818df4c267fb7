// The comparison diff makes, step by step: the identical ends set aside
// but for a few lines that a change may still slide into, lines that match
// nothing (or far too much) set aside, the middle snake of Myers's search
// found again and again with a cap on its cost, and each run of changes
// slid as far down as it goes. Where two shortest differences exist, diff
// picks one by these steps, so taking the same steps gives the same hunks.
#include "site/run/line_diff.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace dirbake {

namespace {

using offset = std::ptrdiff_t;

// diff -u shows three lines around each change, and keeps as many of the
// identical ends in the comparison.
constexpr offset context_lines = 3;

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

// What a text's lines are in the search: its classes, and the changes
// found, with a zero before the first line and after the last.
struct compared_side {
  std::vector<offset> classes;
  std::vector<char> changed_space;
  // The lines the search looks at, and where each lies among all of them.
  std::vector<offset> searched;
  std::vector<offset> searched_at;

  offset count() const { return static_cast<offset>(classes.size()); }
  char& changed(offset line) { return changed_space[static_cast<std::size_t>(line + 1)]; }
  offset searched_count() const { return static_cast<offset>(searched.size()); }
};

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

struct partition {
  offset old_middle = 0;
  offset new_middle = 0;
  bool low_minimal = false;
  bool high_minimal = false;
};

// Myers's search from both corners at once for the middle of a shortest
// path, over the searched lines.
class middle_search {
 public:
  middle_search(compared_side& old_side, compared_side& new_side, unsigned long long most_steps)
      : old_(old_side),
        new_(new_side),
        forward_space_(
            static_cast<std::size_t>(old_side.searched_count() + new_side.searched_count() + 3)),
        backward_space_(forward_space_.size()),
        steps_left_(most_steps) {
    offset diagonals = static_cast<offset>(forward_space_.size());
    too_expensive_ = 1;
    for (; diagonals != 0; diagonals >>= 2) {
      too_expensive_ <<= 1;
    }
    too_expensive_ = std::max<offset>(4096, too_expensive_);
  }

  // Marks every line of both texts that a difference changes; false where
  // it ran out of steps and marked the rest as changed.
  bool run();

 private:
  struct problem {
    offset old_start, old_limit, new_start, new_limit;
    bool minimal;
  };

  bool same(offset old_line, offset new_line) const {
    return old_.searched[static_cast<std::size_t>(old_line)] ==
           new_.searched[static_cast<std::size_t>(new_line)];
  }
  offset& forward(offset diagonal) { return at(forward_space_, diagonal); }
  offset& backward(offset diagonal) { return at(backward_space_, diagonal); }
  offset& at(std::vector<offset>& space, offset diagonal) {
    return space[static_cast<std::size_t>(diagonal + new_.searched_count() + 1)];
  }
  bool spend(offset steps) {
    const auto cost = static_cast<unsigned long long>(steps);
    if (cost > steps_left_) {
      steps_left_ = 0;
      return false;
    }
    steps_left_ -= cost;
    return true;
  }
  void note_deleted(offset old_line) { old_.changed(old_.searched_at[old_line]) = 1; }
  void note_inserted(offset new_line) { new_.changed(new_.searched_at[new_line]) = 1; }
  bool find_middle(const problem& at, partition& middle);
  void best_so_far(const problem& at, offset forward_low, offset forward_high, offset backward_low,
                   offset backward_high, partition& middle);

  compared_side& old_;
  compared_side& new_;
  std::vector<offset> forward_space_;
  std::vector<offset> backward_space_;
  offset too_expensive_ = 4096;
  unsigned long long steps_left_;
};

bool middle_search::find_middle(const problem& at, partition& middle) {
  const offset lowest = at.old_start - at.new_limit;
  const offset highest = at.old_limit - at.new_start;
  const offset forward_middle = at.old_start - at.new_start;
  const offset backward_middle = at.old_limit - at.new_limit;
  offset forward_low = forward_middle;
  offset forward_high = forward_middle;
  offset backward_low = backward_middle;
  offset backward_high = backward_middle;
  const bool odd = ((forward_middle - backward_middle) & 1) != 0;
  forward(forward_middle) = at.old_start;
  backward(backward_middle) = at.old_limit;
  for (offset cost = 1;; ++cost) {
    if (forward_low > lowest) {
      forward(--forward_low - 1) = -1;
    } else {
      ++forward_low;
    }
    if (forward_high < highest) {
      forward(++forward_high + 1) = -1;
    } else {
      --forward_high;
    }
    for (offset diagonal = forward_high; diagonal >= forward_low; diagonal -= 2) {
      const offset low = forward(diagonal - 1);
      const offset high = forward(diagonal + 1);
      const offset start = low < high ? high : low + 1;
      offset old_line = start;
      offset new_line = start - diagonal;
      while (old_line < at.old_limit && new_line < at.new_limit && same(old_line, new_line)) {
        ++old_line;
        ++new_line;
      }
      if (!spend(old_line - start + 1)) {
        return false;
      }
      forward(diagonal) = old_line;
      if (odd && backward_low <= diagonal && diagonal <= backward_high &&
          backward(diagonal) <= old_line) {
        middle = {old_line, new_line, true, true};
        return true;
      }
    }
    if (backward_low > lowest) {
      backward(--backward_low - 1) = std::numeric_limits<offset>::max();
    } else {
      ++backward_low;
    }
    if (backward_high < highest) {
      backward(++backward_high + 1) = std::numeric_limits<offset>::max();
    } else {
      --backward_high;
    }
    for (offset diagonal = backward_high; diagonal >= backward_low; diagonal -= 2) {
      const offset low = backward(diagonal - 1);
      const offset high = backward(diagonal + 1);
      const offset start = low < high ? low : high - 1;
      offset old_line = start;
      offset new_line = start - diagonal;
      while (at.old_start < old_line && at.new_start < new_line &&
             same(old_line - 1, new_line - 1)) {
        --old_line;
        --new_line;
      }
      if (!spend(start - old_line + 1)) {
        return false;
      }
      backward(diagonal) = old_line;
      if (!odd && forward_low <= diagonal && diagonal <= forward_high &&
          old_line <= forward(diagonal)) {
        middle = {old_line, new_line, true, true};
        return true;
      }
    }
    if (!at.minimal && cost >= too_expensive_) {
      best_so_far(at, forward_low, forward_high, backward_low, backward_high, middle);
      return true;
    }
  }
}

// Gone well beyond the call of duty: the point that either search took
// furthest is as good a middle as any.
void middle_search::best_so_far(const problem& at, offset forward_low, offset forward_high,
                                offset backward_low, offset backward_high, partition& middle) {
  offset forward_best_sum = -1;
  offset forward_best_old = 0;
  for (offset diagonal = forward_high; diagonal >= forward_low; diagonal -= 2) {
    offset old_line = std::min(forward(diagonal), at.old_limit);
    offset new_line = old_line - diagonal;
    if (at.new_limit < new_line) {
      old_line = at.new_limit + diagonal;
      new_line = at.new_limit;
    }
    if (forward_best_sum < old_line + new_line) {
      forward_best_sum = old_line + new_line;
      forward_best_old = old_line;
    }
  }
  offset backward_best_sum = std::numeric_limits<offset>::max();
  offset backward_best_old = 0;
  for (offset diagonal = backward_high; diagonal >= backward_low; diagonal -= 2) {
    offset old_line = std::max(at.old_start, backward(diagonal));
    offset new_line = old_line - diagonal;
    if (new_line < at.new_start) {
      old_line = at.new_start + diagonal;
      new_line = at.new_start;
    }
    if (old_line + new_line < backward_best_sum) {
      backward_best_sum = old_line + new_line;
      backward_best_old = old_line;
    }
  }
  if ((at.old_limit + at.new_limit) - backward_best_sum <
      forward_best_sum - (at.old_start + at.new_start)) {
    middle = {forward_best_old, forward_best_sum - forward_best_old, true, false};
  } else {
    middle = {backward_best_old, backward_best_sum - backward_best_old, false, true};
  }
}

// The halves are solved one after the other from a list of its own, so
// that no input is deep enough to run out of stack.
bool middle_search::run() {
  bool complete = true;
  std::vector<problem> problems;
  problems.push_back({0, old_.searched_count(), 0, new_.searched_count(), false});
  while (!problems.empty()) {
    problem at = problems.back();
    problems.pop_back();
    while (at.old_start < at.old_limit && at.new_start < at.new_limit &&
           same(at.old_start, at.new_start)) {
      ++at.old_start;
      ++at.new_start;
    }
    while (at.old_start < at.old_limit && at.new_start < at.new_limit &&
           same(at.old_limit - 1, at.new_limit - 1)) {
      --at.old_limit;
      --at.new_limit;
    }
    partition middle;
    const bool simple = at.old_start == at.old_limit || at.new_start == at.new_limit;
    if (simple || !complete || !find_middle(at, middle)) {
      complete = complete && simple;
      for (offset line = at.old_start; line < at.old_limit; ++line) {
        note_deleted(line);
      }
      for (offset line = at.new_start; line < at.new_limit; ++line) {
        note_inserted(line);
      }
      continue;
    }
    problems.push_back(
        {middle.old_middle, at.old_limit, middle.new_middle, at.new_limit, middle.high_minimal});
    problems.push_back(
        {at.old_start, middle.old_middle, at.new_start, middle.new_middle, middle.low_minimal});
  }
  return complete;
}

// Slides each run of changes in `side` as far down as it goes, merging it
// with the runs it meets, and then back up to where it meets a run of the
// other side, if it can.
void shift_boundaries(compared_side& side, compared_side& other) {
  const offset end = side.count();
  offset line = 0;
  offset other_line = 0;
  const auto equal = [&](offset left, offset right) {
    return side.classes[static_cast<std::size_t>(left)] ==
           side.classes[static_cast<std::size_t>(right)];
  };
  for (;;) {
    while (line < end && !side.changed(line)) {
      while (other.changed(other_line++)) {
      }
      ++line;
    }
    if (line == end) {
      break;
    }
    offset start = line;
    while (side.changed(++line)) {
    }
    while (other.changed(other_line)) {
      ++other_line;
    }
    offset run_length;
    offset corresponding;
    do {
      run_length = line - start;
      while (start != 0 && equal(start - 1, line - 1)) {
        side.changed(--start) = 1;
        side.changed(--line) = 0;
        while (side.changed(start - 1)) {
          --start;
        }
        while (other.changed(--other_line)) {
        }
      }
      corresponding = other.changed(other_line - 1) ? line : end;
      while (line != end && equal(start, line)) {
        side.changed(start++) = 0;
        side.changed(line++) = 1;
        while (side.changed(line)) {
          ++line;
        }
        while (other.changed(++other_line)) {
          corresponding = line;
        }
      }
    } while (run_length != line - start);
    while (corresponding < line) {
      side.changed(--start) = 1;
      side.changed(--line) = 0;
      while (other.changed(--other_line)) {
      }
    }
  }
}

compared_side side_of(std::vector<offset> classes) {
  compared_side side;
  side.classes = std::move(classes);
  side.changed_space.assign(side.classes.size() + 2, 0);
  return side;
}

void append_range(std::string& out, offset first, offset last, std::size_t lines_before) {
  const auto number = [&](offset line) {
    return std::to_string(static_cast<unsigned long long>(line) + lines_before + 1);
  };
  if (last < first) {
    out += std::to_string(static_cast<unsigned long long>(last + 1) + lines_before) + ",0";
  } else if (last == first) {
    out += number(first);
  } else {
    out += number(first) + "," + std::to_string(last - first + 1);
  }
}

void append_line(std::string& out, char mark, std::string_view line, const line_shower& show) {
  out += mark;
  const bool ends = !line.empty() && line.back() == '\n';
  show(out, ends ? line.substr(0, line.size() - 1) : line);
  out += ends ? "\n" : "\n\\ No newline at end of file\n";
}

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
  const compared_region region = identical_ends(held_text(old_text), held_text(new_text));
  std::vector<offset> old_classes;
  std::vector<offset> new_classes;
  offset class_count = 0;
  number_lines(old_lines_, new_lines_, region, old_classes, new_classes, class_count);
  compared_side old_side = side_of(std::move(old_classes));
  compared_side new_side = side_of(std::move(new_classes));
  discard_confusing_lines(old_side, new_side, class_count);
  {
    middle_search search(old_side, new_side, most_steps);
    cut_short_ = !search.run();
  }
  shift_boundaries(old_side, new_side);
  shift_boundaries(new_side, old_side);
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
    change.old_first = static_cast<std::size_t>(region.first + old_line);
    change.new_first = static_cast<std::size_t>(region.first + new_line);
    while (old_side.changed(old_line)) {
      ++old_line;
    }
    while (new_side.changed(new_line)) {
      ++new_line;
    }
    change.deleted = static_cast<std::size_t>(region.first + old_line) - change.old_first;
    change.inserted = static_cast<std::size_t>(region.first + new_line) - change.new_first;
    removed_ += change.deleted;
    added_ += change.inserted;
    changes_.push_back(change);
  }
}

std::string text_comparison::unified(const diff_headers& headers, std::size_t lines_before,
                                     const line_shower& show) const {
  if (changes_.empty()) {
    return "";
  }
  std::string out = "--- " + headers.old_name + "\n+++ " + headers.new_name + "\n";
  const offset old_count = static_cast<offset>(old_lines_.size());
  const offset new_count = static_cast<offset>(new_lines_.size());
  std::size_t hunk_start = 0;
  while (hunk_start < changes_.size()) {
    // A hunk goes on while fewer than twice the context of unchanged lines
    // stand between one change and the next.
    std::size_t hunk_end = hunk_start + 1;
    while (hunk_end < changes_.size()) {
      const line_change& before = changes_[hunk_end - 1];
      const offset gap = static_cast<offset>(changes_[hunk_end].old_first) -
                         static_cast<offset>(before.old_first + before.deleted);
      if (gap >= 2 * context_lines + 1) {
        break;
      }
      ++hunk_end;
    }
    const line_change& first = changes_[hunk_start];
    const line_change& last = changes_[hunk_end - 1];
    const offset old_first =
        std::max<offset>(static_cast<offset>(first.old_first) - context_lines, 0);
    const offset new_first =
        std::max<offset>(static_cast<offset>(first.new_first) - context_lines, 0);
    offset old_last = static_cast<offset>(last.old_first + last.deleted) - 1;
    offset new_last = static_cast<offset>(last.new_first + last.inserted) - 1;
    old_last = old_last < old_count - context_lines ? old_last + context_lines : old_count - 1;
    new_last = new_last < new_count - context_lines ? new_last + context_lines : new_count - 1;
    out += "@@ -";
    append_range(out, old_first, old_last, lines_before);
    out += " +";
    append_range(out, new_first, new_last, lines_before);
    out += " @@\n";
    offset old_line = old_first;
    std::size_t next = hunk_start;
    while (old_line <= old_last) {
      if (next == hunk_end || old_line < static_cast<offset>(changes_[next].old_first)) {
        append_line(out, ' ', old_lines_[static_cast<std::size_t>(old_line++)], show);
        continue;
      }
      const line_change& change = changes_[next++];
      for (std::size_t line = 0; line < change.deleted; ++line) {
        append_line(out, '-', old_lines_[change.old_first + line], show);
      }
      for (std::size_t line = 0; line < change.inserted; ++line) {
        append_line(out, '+', new_lines_[change.new_first + line], show);
      }
      old_line += static_cast<offset>(change.deleted);
    }
    // A hunk that ends in lines only added has them after its last
    // context line of the old text.
    while (next < hunk_end) {
      const line_change& change = changes_[next++];
      for (std::size_t line = 0; line < change.inserted; ++line) {
        append_line(out, '+', new_lines_[change.new_first + line], show);
      }
    }
    hunk_start = hunk_end;
  }
  return out;
}

}  // namespace dirbake
