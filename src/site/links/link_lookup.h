// What a path below a site's top folder leads to, looked up from the open
// top one name at a time: each folder on the way is opened from the one
// above it without following a link, and a symbolic link met on the way is
// read, not followed, its text taken for names in its folder, so that what
// is looked at always lies below the top. Nothing is opened for reading.
#ifndef DIRBAKE_SITE_LINKS_LINK_LOOKUP_H
#define DIRBAKE_SITE_LINKS_LINK_LOOKUP_H

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "io/folder_handle.h"
#include "io/folder_identity.h"
#include "site/links/folder_names.h"

namespace dirbake {

enum class lookup_outcome : unsigned char {
  // The path leads to an entry, described below.
  found,
  // `where` is not there; `near` may be a path that is, a letter or two off.
  missing,
  // `where` is a file or some other entry, but the path goes on below it.
  not_a_folder,
  // The symbolic link `where` leads out of the top.
  leaves_the_top,
  // The folder `where` could not be opened, or its entry not looked at, for
  // the reason `error`, as errno says it.
  not_looked_up,
};

// Kept small, as a run remembers many of them.
struct looked_up_path {
  lookup_outcome outcome = lookup_outcome::found;
  // With `found`: what the path leads to.
  file_type type = file_type::absent;
  unsigned mode = 0;
  // Where it leads to a folder, that folder, however else it is reached.
  folder_identity identity;
  // Paths from the top, as selectors write them.
  std::string where;
  std::string near;
  int error = 0;
};

// Symbolic links followed on the way to one path, at most: more is a loop.
constexpr std::size_t most_links_on_a_path = 16;

// Looks up the path that `names`, below `top`, make; a missing name is
// looked for among the names of its folder in `near_names`.
looked_up_path look_up(const folder_handle& top, const std::vector<std::string>& names,
                       folder_names& near_names);
// The same, from `start`, the folder that the first `start_count` names
// lead to, as the walk opened it name by name from the top: most links of a
// menu lead into its own folder, which is then reached without opening the
// folders above it again. A link met below it is read from the top.
looked_up_path look_up_below(const folder_handle& top, const std::vector<std::string>& names,
                             const folder_handle& start, std::size_t start_count,
                             folder_names& near_names);

// Each path looked up once per run, however many menus link to it and on
// however many threads: the first to ask looks it up, and others asking
// meanwhile wait for its answer. Once `capacity` paths are remembered, the
// rest are looked up each time they are asked for, so that the memory the
// answers take is bounded whatever the site: some 250 bytes an answer
// besides its path, about 16 MB when full of paths of 60 bytes, and at most
// about 50 MB for the longest selectors.
class lookup_memo {
 public:
  static constexpr std::size_t capacity = 1 << 16;

  using lookup = std::function<looked_up_path()>;

  // The answer for `key`, from `look` where no answer is remembered.
  looked_up_path find_or_look(const std::string& key, const lookup& look);
  std::size_t size() const;

 private:
  struct answer {
    bool ready = false;
    looked_up_path path;
  };

  // Looks the path up for `place`, which others may be waiting for.
  looked_up_path look_for(answer& place, const lookup& look);

  mutable std::mutex mutex_;
  // One for every path: answers come seldom enough that waking every waiter
  // costs little.
  std::condition_variable answered_;
  // Elements stay where they are as the map grows.
  std::unordered_map<std::string, answer> answers_;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_LINKS_LINK_LOOKUP_H
