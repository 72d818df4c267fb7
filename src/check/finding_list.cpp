// The bound on the findings kept, and the lines that sum up the rest.
#include "check/finding_list.h"

#include <algorithm>

namespace dirbake {

namespace {

std::string unshown_text(std::size_t unshown, long long like_line) {
  const std::string like = like_line > 0 ? "like the one on line " + std::to_string(like_line)
                                         : "about the file as a whole";
  return std::to_string(unshown) + (unshown == 1 ? " more finding " : " more findings ") + like +
         (unshown == 1 ? " is not shown" : " are not shown");
}

}  // namespace

bool finding_list::tally(finding_kind kind, severity level, long long line) {
  ++totals_[static_cast<std::size_t>(level)];
  kind_tally& tally = tallies_[static_cast<std::size_t>(kind)];
  ++tally.found;
  if (tally.found > kept_per_kind) {
    return false;
  }
  tally.level = level;
  tally.last_kept_line = line;
  return true;
}

void finding_list::push_back(finding found) {
  if (tally(found.kind, found.level, found.line)) {
    kept_.push_back(std::move(found));
  }
}

void finding_list::sort_and_sum_up() {
  if (summed_up_) {
    return;
  }
  summed_up_ = true;
  std::stable_sort(kept_.begin(), kept_.end(), [](const finding& left, const finding& right) {
    return left.line < right.line;
  });
  sum_up_kinds();
}

// The summing lines name no line of their own, yet come last, in the order
// of the lines they point to.
void finding_list::sum_up_kinds() {
  std::vector<finding> sums;
  for (std::size_t kind = 0; kind < number_of_kinds; ++kind) {
    const kind_tally& tally = tallies_[kind];
    if (tally.found > kept_per_kind) {
      sums.push_back({tally.last_kept_line, tally.level,
                      unshown_text(tally.found - kept_per_kind, tally.last_kept_line),
                      static_cast<finding_kind>(kind)});
    }
  }
  std::stable_sort(sums.begin(), sums.end(), [](const finding& left, const finding& right) {
    return left.line < right.line;
  });
  for (finding& sum : sums) {
    sum.line = 0;
    kept_.push_back(std::move(sum));
  }
}

}  // namespace dirbake
