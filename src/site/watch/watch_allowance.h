// How many folders a watch has the system watch for it, so that it leaves
// the user it runs as, root above all, watches for their other programs:
// the folders past that are looked at every few seconds instead.
#ifndef DIRBAKE_SITE_WATCH_WATCH_ALLOWANCE_H
#define DIRBAKE_SITE_WATCH_WATCH_ALLOWANCE_H

#include <cstddef>
#include <string>

#include "io/change_notifier.h"

namespace dirbake {

// However many the system has free.
constexpr std::size_t most_watches_by_default = 65536;
// Where the system's limit cannot be read, as in a service whose /proc
// shows only its own processes: half of 8,192, the smallest limit Linux
// sets by itself.
constexpr std::size_t watches_where_the_limit_is_unknown = 4096;

struct watch_allowance {
  std::size_t most = 0;
  // Why no more, as the notice says it once the watch looks at a folder
  // instead.
  std::string reason;
};

// As --max-watches gives it.
watch_allowance allowance_asked(std::size_t most);
// Half of the watches the user has free, or of their limit where the
// watches in use cannot be counted; never more than most_watches_by_default.
watch_allowance allowance_by_default(const watch_room& room);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_WATCH_WATCH_ALLOWANCE_H
