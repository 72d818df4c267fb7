/*
 * Keeps one entry per folder and scans them all both to take what is due and to find the next
 * wait; `now` comes from the caller, as no clock is read here.
 */
#include "site/watch/quiet_schedule.h"

#include <algorithm>

namespace dirbake {

quiet_schedule::quiet_schedule(clock::duration quiet, clock::duration longest)
    : quiet_(quiet), longest_(longest) {}

void quiet_schedule::note(const folder_identity& folder, clock::time_point now) {
  const auto found = pending_.find(folder);
  if (found == pending_.end()) {
    pending_.emplace(folder, pending{now, now + quiet_});
    return;
  }
  // `first` stays put: with quiet 2 and longest 10, changes at 0 and 9 make it due at 10, not 11.
  found->second.due = std::min(now + quiet_, found->second.first + longest_);
}

void quiet_schedule::forget(const folder_identity& folder) {
  pending_.erase(folder);
}

std::vector<folder_identity> quiet_schedule::take_due(clock::time_point now) {
  std::vector<folder_identity> due;
  for (auto each = pending_.begin(); each != pending_.end();) {
    if (each->second.due <= now) {
      due.push_back(each->first);
      // Erasing ends this iterator, so the loop goes on from the one returned.
      each = pending_.erase(each);
    } else {
      ++each;
    }
  }
  return due;
}

std::optional<quiet_schedule::clock::duration> quiet_schedule::wait_before_next(
    clock::time_point now) const {
  if (pending_.empty()) {
    return std::nullopt;
  }
  clock::time_point next = clock::time_point::max();
  for (const auto& each : pending_) {
    next = std::min(next, each.second.due);
  }
  // A folder overdue gives zero, never a negative wait.
  return next <= now ? clock::duration::zero() : next - now;
}

}  // namespace dirbake
