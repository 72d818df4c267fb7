// When a changed folder is compiled: once its changes have stopped for a
// quiet moment, so that an editor's several writes in a row make one
// compile of the finished menu, and at the latest a little while after the
// first, so that a menu written without pause is still compiled.
#ifndef DIRBAKE_SITE_WATCH_QUIET_SCHEDULE_H
#define DIRBAKE_SITE_WATCH_QUIET_SCHEDULE_H

#include <chrono>
#include <map>
#include <optional>
#include <vector>

#include "io/folder_identity.h"

namespace dirbake {

class quiet_schedule {
 public:
  using clock = std::chrono::steady_clock;

  quiet_schedule(clock::duration quiet, clock::duration longest);

  // A change in `folder` at `now`.
  void note(const folder_identity& folder, clock::time_point now);
  // The folder is gone: nothing of it is due any more.
  void forget(const folder_identity& folder);
  // The folders due at `now`, taken off the schedule.
  std::vector<folder_identity> take_due(clock::time_point now);
  // How long from `now` until the next folder is due, none where nothing is
  // noted.
  std::optional<clock::duration> wait_before_next(clock::time_point now) const;

 private:
  struct pending {
    clock::time_point first;
    clock::time_point due;
  };

  clock::duration quiet_;
  clock::duration longest_;
  std::map<folder_identity, pending> pending_;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_WATCH_QUIET_SCHEDULE_H
