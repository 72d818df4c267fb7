// The system telling of changes in folders, so that a watch sleeps until
// something happens instead of looking again and again. On Linux this is
// inotify(7), used directly, as it takes a handful of calls: Debian's
// libinotifytools wraps only these and adds a dependency, and libuv, which
// would bring the notices of other systems, brings its own event loop for
// the whole program to live in, and another shared library for a program
// that otherwise needs only the C library. The other systems dirbake
// builds for are looked at every few seconds instead: where there is no
// such notice, the notifier does not start, and says why.
#ifndef DIRBAKE_IO_CHANGE_NOTIFIER_H
#define DIRBAKE_IO_CHANGE_NOTIFIER_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "io/folder_handle.h"

namespace dirbake {

enum class change_kind : unsigned char {
  // An entry that is not a folder was made, written and closed, renamed in
  // or out, removed, or had its permissions changed.
  entry_changed,
  // A subfolder was made or moved in.
  folder_added,
  // A subfolder was removed or moved out.
  folder_removed,
  // The watched folder itself was removed, or its file system unmounted;
  // its watch has ended.
  watched_folder_gone,
  // The watched folder itself was renamed or moved; it is still watched.
  watched_folder_moved,
  // Too many changes came at once and some were lost; `watch` is -1.
  lost_track,
};

struct folder_change {
  int watch = -1;
  change_kind kind = change_kind::entry_changed;
  // The entry's name in the watched folder.
  std::string name;
};

struct watch_outcome {
  // The watch's number, or -1.
  int watch = -1;
  // Why no watch was added, as errno says it.
  int error = 0;
  // No more folders can be watched for now, as with the limit of watches
  // reached: the watch looks at this one instead, and at the next ones
  // until it lets a watch go.
  bool notification_exhausted = false;
};

// How many folders the user this program runs as may have the system
// watch, and how many its processes watch now, where the system shows
// them: a user shares that limit with every program of theirs, so that a
// watch that took all of it would leave them none.
struct watch_room {
  std::optional<std::size_t> limit;
  std::optional<std::size_t> in_use;
};

watch_room room_for_watches();

class change_notifier {
 public:
  change_notifier();
  ~change_notifier();
  change_notifier(const change_notifier&) = delete;
  change_notifier& operator=(const change_notifier&) = delete;

  bool is_running() const { return notices_.is_open(); }
  // Why the notifier could not start, or why it could watch no more.
  const std::string& failure() const { return failure_; }
  // Why the last watch that could not be added was not, in words.
  static std::string reason_of(const watch_outcome& outcome);

  // Watches the changes of the entries of the open folder, which the
  // system reaches by its descriptor; `path` names it where the system has
  // no way to name a folder by its descriptor, and is asked for only there.
  watch_outcome watch(const folder_handle& folder, const std::function<std::string()>& path);
  void stop_watching(int watch);
  // Ends every watch; the notifier does not run any more.
  void stop(const std::string& reason);

  // Waits for changes, at most `timeout_milliseconds` (without limit when
  // negative), and appends those that came.
  void wait(int timeout_milliseconds, std::vector<folder_change>& changes);

 private:
  descriptor notices_;
  std::string failure_;
};

}  // namespace dirbake

#endif  // DIRBAKE_IO_CHANGE_NOTIFIER_H
