// The findings of one menu within a fixed bound, however many the menu
// makes: a few of each kind are kept, and all of them are counted.
#ifndef DIRBAKE_CHECK_FINDING_LIST_H
#define DIRBAKE_CHECK_FINDING_LIST_H

#include <array>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "check/finding.h"

namespace dirbake {

class finding_list {
 public:
  // A menu linked to /dev/zero makes a finding every 511 bytes, forever.
  static constexpr std::size_t kept_per_kind = 20;

  using const_iterator = std::vector<finding>::const_iterator;

  // Counts the finding, and keeps it while its kind has room.
  void push_back(finding found);
  // Counts a finding, and makes its text, from a string or from a function
  // that returns one, only when it is kept: one that is only counted costs
  // no allocation.
  template <typename text_maker>
  void add(finding_kind kind, severity level, long long line, text_maker&& make_text);

  // Sorts the kept findings by line, an editor's order, and ends them with
  // one line for each kind that had more than were kept. Once is enough;
  // later calls change nothing.
  void sort_and_sum_up();

  // Every finding of that level, kept or not.
  std::size_t count(severity level) const { return totals_[static_cast<std::size_t>(level)]; }

  const_iterator begin() const { return kept_.begin(); }
  const_iterator end() const { return kept_.end(); }
  std::size_t size() const { return kept_.size(); }
  bool empty() const { return kept_.empty(); }
  const finding& operator[](std::size_t index) const { return kept_[index]; }

 private:
  struct kind_tally {
    std::size_t found = 0;
    severity level = severity::warning;
    long long last_kept_line = 0;
  };

  // Counts a finding; returns whether it is to be kept.
  bool tally(finding_kind kind, severity level, long long line);
  void sum_up_kinds();

  std::array<kind_tally, number_of_kinds> tallies_{};
  std::array<std::size_t, 2> totals_{};
  std::vector<finding> kept_;
  bool summed_up_ = false;
};

template <typename text_maker>
void finding_list::add(finding_kind kind, severity level, long long line, text_maker&& make_text) {
  if (!tally(kind, level, line)) {
    return;
  }
  if constexpr (std::is_invocable_v<text_maker>) {
    kept_.push_back({line, level, std::string(make_text()), kind});
  } else {
    kept_.push_back({line, level, std::string(std::forward<text_maker>(make_text)), kind});
  }
}

}  // namespace dirbake

#endif  // DIRBAKE_CHECK_FINDING_LIST_H
