// What a path below a site's top folder leads to, looked up from the open
// top one name at a time: each folder on the way is opened from the one
// above it without following a link, and a symbolic link met on the way is
// read, not followed, its text taken for names in its folder, so that what
// is looked at always lies below the top. Nothing is opened for reading.
//
// The path is looked up as a reader sees it: a server that runs as a user
// of its own reads as others do, and is served only what the others bits
// let it reach, from the top down. What a reader is not served is told
// apart from what is not there only by the reason kept in the answer, for
// the one who may be told it; a near name is chosen from what a reader may
// list and be served.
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
  // The path leads to an entry a reader is served, described below.
  found,
  // A reader is not served the path; `refusal` says why, and `near` may be
  // a path a letter or two off that a reader is served.
  not_served,
  // `where` is a file a reader is served, but the path goes on below it.
  not_a_folder,
  // The symbolic link `where` leads out of the top.
  leaves_the_top,
  // The folder `where` could not be opened, or its entry not looked at, for
  // the reason `error`, as errno says it, though a reader may enter it.
  not_looked_up,
};

// Why a reader is not served a path: to be told only to the owner of what
// refuses (may_be_told_why), since to anyone else a path refused must read
// as one that is not there.
enum class reader_refusal : unsigned char {
  // Nothing is there, or the path goes on below a file a reader is not
  // served.
  missing,
  // `where`, a folder on the way, the top included, which others may not
  // enter.
  folder_closed,
  // The entry itself, which others may not read (a folder: read and enter).
  not_readable,
};

// Kept small, as a run remembers many of them.
struct looked_up_path {
  lookup_outcome outcome = lookup_outcome::found;
  reader_refusal refusal = reader_refusal::missing;
  // With `found`, what the path leads to; with a refusal other than
  // `missing`, what refuses.
  file_type type = file_type::absent;
  unsigned mode = 0;
  unsigned owner = 0;
  // Where it leads to a folder, that folder, however else it is reached.
  folder_identity identity;
  // Paths from the top, as selectors write them: the selector's own names,
  // up to the name meant, or to the symbolic link whose text led there.
  // Where a folder of the owner's refuses, `where` is that folder's path.
  std::string where;
  std::string near;
  int error = 0;

  // The path leads to a folder, whether a reader is served it or not.
  bool leads_to_a_folder() const {
    return type == file_type::directory &&
           (outcome == lookup_outcome::found ||
            (outcome == lookup_outcome::not_served && refusal == reader_refusal::not_readable));
  }
};

// Symbolic links followed on the way to one path, at most: more is a loop.
constexpr std::size_t most_links_on_a_path = 16;

// Looks up the path that `names`, below `top`, make; a name a reader is not
// served is looked for among the names of its folder in `near_names`.
looked_up_path look_up(const folder_handle& top, const std::vector<std::string>& names,
                       folder_names& near_names);
// The same, from `start`, the folder that the first `start_count` names
// lead to, as the walk opened it name by name from the top, and that a
// reader reaches (others may enter every folder from the top down to it):
// most links of a menu lead into its own folder, which is then reached
// without opening the folders above it again. A link met below it, and a
// path a reader is not served, are looked up from the top, so that the
// answer is the one the top gives.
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
