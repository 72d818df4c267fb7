/*
 * Pairs a number of watches with the words that explain it, the number either taken as asked or
 * worked out from the system's limit.
 */
#include "site/watch/watch_allowance.h"

#include <algorithm>

namespace dirbake {

watch_allowance allowance_asked(std::size_t most) {
  return {most, "--max-watches is " + std::to_string(most)};
}

namespace {

std::string at_most(std::size_t watches) {
  return "it takes at most " + std::to_string(watches) + " watches";
}

}  // namespace

watch_allowance allowance_by_default(const watch_room& room) {
  if (!room.limit) {
    return {watches_where_the_limit_is_unknown,
            at_most(watches_where_the_limit_is_unknown) +
                ", as fs.inotify.max_user_watches cannot be read"};
  }
  // Cut to the limit, as the unsigned subtraction below would otherwise wrap; with 8,192 allowed
  // and 2,000 in use, half is 3,096.
  const std::size_t in_use = std::min(room.in_use.value_or(0), *room.limit);
  const std::size_t half = (*room.limit - in_use) / 2;
  if (half >= most_watches_by_default) {
    return {most_watches_by_default, at_most(most_watches_by_default)};
  }
  // Uncounted use became zero above, so half is of the whole limit.
  if (!room.in_use) {
    return {half, at_most(half) + ", half of fs.inotify.max_user_watches"};
  }
  return {half, at_most(half) + ", half of those free"};
}

}  // namespace dirbake
