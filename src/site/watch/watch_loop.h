// A site kept compiled: its menus compiled once, as the folder modes do,
// then each menu again soon after it is saved, and, with -r, every menu of
// a folder that comes into the tree later, until SIGINT or SIGTERM ends the
// run. It waits for the system to tell it of changes and uses no processor
// meanwhile; where the system tells of none, or watches no more folders
// for it, it looks every two seconds.
#ifndef DIRBAKE_SITE_WATCH_WATCH_LOOP_H
#define DIRBAKE_SITE_WATCH_WATCH_LOOP_H

#include <cstddef>
#include <optional>

#include "site/run/site_run.h"

namespace dirbake {

struct watch_settings {
  // The folders the system watches, at most; where none is given, as many
  // as the user can spare (see watch_allowance.h).
  std::optional<std::size_t> most_watches;
};

// Returns only when no named folder is left to watch, with status 1.
int watch_site(const site_request& request, const watch_settings& settings = {});

}  // namespace dirbake

#endif  // DIRBAKE_SITE_WATCH_WATCH_LOOP_H
