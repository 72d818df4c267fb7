// Where two shortest differences exist, diff picks one by the way its
// search splits the problem and by how it slides the changes afterwards,
// so taking the same steps gives the same hunks.
#include "site/run/change_search.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace dirbake {

namespace {

using offset = std::ptrdiff_t;

// Where find_middle splits a problem: the old lines before old_middle go with the new lines before
// new_middle, and the rest with the rest. A minimal flag says that the half on that side must be
// solved without the cap on cost.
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
  // Both spaces hold one slot for each diagonal from -new to old and a guard at either end, hence
  // the 3. The cap doubles for every factor of four in that size, so it grows about as its square
  // root, and it rises above 4096 only from 16777216 slots up, where it is 8192.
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
  // The ranges are half-open and index the searched lines, not the lines of the text.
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
  // A diagonal is an old line less a new line, so it may be negative. With 2 old and 3 new lines
  // the diagonals and guards run from -4 to 3 and land on slots 0 to 7.
  offset& at(std::vector<offset>& space, offset diagonal) {
    return space[static_cast<std::size_t>(diagonal + new_.searched_count() + 1)];
  }
  // An overdraft empties the budget for good: callers ask for at least one step, so each later
  // call fails too.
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

// Needs both ranges non-empty and their first and last lines different, as run trims them: matches
// at the corners themselves are not followed here. Returns false only when the steps run out, and
// `middle` is then not set.
bool middle_search::find_middle(const problem& at, partition& middle) {
  const offset lowest = at.old_start - at.new_limit;
  const offset highest = at.old_limit - at.new_start;
  const offset forward_middle = at.old_start - at.new_start;
  const offset backward_middle = at.old_limit - at.new_limit;
  offset forward_low = forward_middle;
  offset forward_high = forward_middle;
  offset backward_low = backward_middle;
  offset backward_high = backward_middle;
  // The parity of the corners' distance is that of the shortest path's length. An odd path is
  // first seen to meet in the forward pass, an even one in the backward pass, so each pass tests
  // for one case only.
  const bool odd = ((forward_middle - backward_middle) & 1) != 0;
  forward(forward_middle) = at.old_start;
  backward(backward_middle) = at.old_limit;
  for (offset cost = 1;; ++cost) {
    // The range widens by one diagonal at each end until it reaches the problem's edge, then
    // shrinks by one, so the stride of 2 keeps the right parity. The -1 just outside makes the
    // unvisited neighbour lose the comparison below.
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
      // From the diagonal above a new line is inserted and the old line stays; from the one below
      // an old line is deleted. A tie goes to the deletion: 4 and 4 give 5. Changing that could
      // pick other hunks.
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
      // The range test comes first because slots outside the other search's range hold guards or
      // values left from an earlier problem.
      if (odd && backward_low <= diagonal && diagonal <= backward_high &&
          backward(diagonal) <= old_line) {
        middle = {old_line, new_line, true, true};
        return true;
      }
    }
    if (backward_low > lowest) {
      // The backward search keeps the smallest old line, so its guard is the largest value.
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
    // A problem marked minimal never stops here, however costly it gets.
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
  // The search that got further from its own corner wins. From 0 to 100 on both sides, sums of 120
  // forward and 90 backward mean 120 against 110, so the forward point is taken. The half that
  // search has crossed is then solved in full, while the other may be cut short again.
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
    // Once the steps have run out, the problems still on the list are trimmed at their ends and
    // otherwise marked whole, without another search. In a simple problem one range is empty, so
    // just one of the loops below marks anything.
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
    // The later half goes on first so that the earlier one is taken off next: the budget is spent
    // from the top of the texts down.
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
    // Unchanged lines pair off one to one, so for each one passed here the other side skips its
    // changes and one unchanged line.
    while (line < end && !side.changed(line)) {
      while (other.changed(other_line++)) {
      }
      ++line;
    }
    if (line == end) {
      break;
    }
    offset start = line;
    // The zero kept after the last line ends this loop at the end of the text.
    while (side.changed(++line)) {
    }
    while (other.changed(other_line)) {
      ++other_line;
    }
    offset run_length;
    offset corresponding;
    // Sliding may join neighbouring runs, and a longer run may slide further, so this repeats
    // until the length holds.
    do {
      run_length = line - start;
      // A run can move up when the line above it equals its last line: in b a b, a run over the
      // last two becomes one over the first two, and the text left is still b.
      while (start != 0 && equal(start - 1, line - 1)) {
        side.changed(--start) = 1;
        side.changed(--line) = 0;
        while (side.changed(start - 1)) {
          --start;
        }
        while (other.changed(--other_line)) {
        }
      }
      // Remembers the lowest end at which the run lies beside a change of the other side; `end`
      // stands for none.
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
    // No comparison is needed on the way back up, as the slide down has just passed over these
    // same positions.
    while (corresponding < line) {
      side.changed(--start) = 1;
      side.changed(--line) = 0;
      while (other.changed(--other_line)) {
      }
    }
  }
}

}  // namespace

// The second call sees the old side's runs where the first left them, so the order of the two can
// affect the hunks.
bool mark_changes(compared_side& old_side, compared_side& new_side, unsigned long long most_steps) {
  const bool complete = middle_search(old_side, new_side, most_steps).run();
  shift_boundaries(old_side, new_side);
  shift_boundaries(new_side, old_side);
  return complete;
}

}  // namespace dirbake
