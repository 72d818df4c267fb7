// The names of each folder a missing name is looked for in, read once per
// run and shared by the threads of a check, within a bound on their memory.
#ifndef DIRBAKE_SITE_LINKS_FOLDER_NAMES_H
#define DIRBAKE_SITE_LINKS_FOLDER_NAMES_H

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "io/folder_handle.h"
#include "io/folder_identity.h"
#include "site/links/near_name.h"

namespace dirbake {

// The names of `folder` that a missing name may be near, and so be offered
// in its place, where a reader may be served them: in a folder others may
// list, every entry's but a symbolic link's. With offered_to_a_reader, the
// one place that says which names a folder shows; false where it cannot be
// listed, by a reader or by the check.
bool candidate_names(const folder_handle& folder, std::vector<std::string>& names);
// Whether the name of `folder`, one of its candidate names, is one a reader
// is served, and so may be suggested.
bool offered_to_a_reader(const folder_handle& folder, std::string_view name);

// The first to ask for a folder's names lists it, and others asking
// meanwhile wait for it; the names are then kept for the rest of the run.
// Those of one folder may take at most `most_bytes_of_a_folder` and those
// of all folders `most_bytes`: a folder with more names, or one first asked
// for once the rest is taken, offers none, so that no site can make the
// check hold more.
class folder_names {
 public:
  // Some 550,000 names of 20 letters in one folder, and four such folders.
  static constexpr std::size_t default_most_bytes_of_a_folder = std::size_t{16} << 20;
  static constexpr std::size_t default_most_bytes = std::size_t{64} << 20;
  // What remembering a folder costs besides its names.
  static constexpr std::size_t bytes_of_a_folder = 128;

  using lister = std::function<bool(std::vector<std::string>& names)>;

  explicit folder_names(std::size_t most_bytes = default_most_bytes,
                        std::size_t most_bytes_of_a_folder = default_most_bytes_of_a_folder);

  // The names of `folder`, from `candidate_names`; null where there are
  // none to offer.
  const name_index* names_of(const folder_handle& folder);
  // The names of the folder `folder`, from `list` where they are not yet
  // known; null where they could not be listed or took too much memory.
  const name_index* names_of(const folder_identity& folder, const lister& list);
  // What the names kept take, as they are bounded.
  std::size_t bytes() const;

 private:
  struct listing {
    bool ready = false;
    std::unique_ptr<const name_index> names;
  };

  std::unique_ptr<const name_index> index_within_bounds(const lister& list);
  // Takes `bytes` from what is left, where that much is.
  bool take(std::size_t bytes);

  const std::size_t most_bytes_;
  const std::size_t most_bytes_of_a_folder_;
  mutable std::mutex mutex_;
  // One for every folder: folders are listed seldom enough that waking every
  // waiter costs little.
  std::condition_variable listed_;
  // Elements stay where they are as the map grows.
  std::map<folder_identity, listing> folders_;
  std::size_t bytes_ = 0;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_LINKS_FOLDER_NAMES_H
