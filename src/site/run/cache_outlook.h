// What a run would find of a folder's cache and would do with it, found
// out for a preview without writing: the trust rules' plan, what this user
// may write, and the old cache opened for reading as a run opens it.
#ifndef DIRBAKE_SITE_RUN_CACHE_OUTLOOK_H
#define DIRBAKE_SITE_RUN_CACHE_OUTLOOK_H

#include <string>

#include "io/folder_handle.h"
#include "site/trust/trust_rules.h"

namespace dirbake {

enum class old_cache : unsigned char { none, readable, unreadable, not_regular };

// What a run would find of the cache, and would do with it, as the trust
// rules plan it; the old cache opened for reading only, as a run opens it
// to compare.
struct cache_outlook {
  file_facts entry;
  old_cache state = old_cache::none;
  descriptor old;
  // The run stops with "Error opening cache file." before the menu is read.
  bool cannot_open = false;
  std::string refusal;
  // New bytes could go neither into a new file nor into the old one.
  bool cannot_take_new_bytes = false;
  // A cache that keeps its bytes is given to the folder's owner all the same.
  bool gets_owner = false;
};

cache_outlook look_at_cache(const folder_handle& folder, const folder_trust& trust);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_CACHE_OUTLOOK_H
