// Whose folder it is, and so what dirbake may do in it. In one's own
// folder everything is as it always was. In someone else's it does only
// what the folder's owner could do: it follows a link only where the link,
// what it leads to and the folder have one owner, writes in place only into
// the owner's own file with a single name, and gives every new cache to the
// owner. These rules decide on facts looked up from an open folder; they
// open nothing themselves.
#ifndef DIRBAKE_SITE_TRUST_TRUST_RULES_H
#define DIRBAKE_SITE_TRUST_TRUST_RULES_H

#include <string>

#include "io/folder_handle.h"

namespace dirbake {

enum class folder_standing : unsigned char { own, someone_elses };

struct folder_trust {
  folder_standing standing = folder_standing::own;
  // Found by a walk rather than named: a menu or a cache that is no regular
  // file is left alone even in one's own folder, so that no FIFO or device
  // can hold up a whole site's run.
  bool walked = false;
  unsigned owner = 0;
  // The group a new cache gets in someone else's folder.
  unsigned owners_group = 0;

  bool someone_elses() const { return standing == folder_standing::someone_elses; }
  // One's own folder, named: every file is taken as it always was.
  bool as_always() const { return !someone_elses() && !walked; }
};

// Whether the owner's own group must be known to judge `folder`.
bool needs_owners_group(const file_facts& folder);

// A folder is someone else's when its owner is not `runner`, or when others
// may write to it: the write bit for others is set, or the one for the
// group while the group is not the owner's own. `owners_group` is the
// primary group of the owner's account, or -1 where that is not known.
folder_trust judge_folder(const file_facts& folder, unsigned runner, long owners_group,
                          bool walked);

enum class file_verdict : unsigned char {
  use,
  // The name is not there, or names a folder: "Error opening ... file."
  cannot_open,
  // Left alone, for the reason given.
  refuse,
};

struct menu_verdict {
  file_verdict verdict = file_verdict::use;
  // With cannot_open: why, as errno says it.
  int error = 0;
  // With refuse: what the menu is, as in "menu is a FIFO".
  std::string reason;
};

// `entry` is the name "menu" itself; where it is a link, `target` is what
// it leads to.
menu_verdict judge_menu(const folder_trust& trust, const file_facts& entry,
                        const file_facts& target);
// The same rules for another file that is read, such as a gophermap; the
// reasons name it `name`.
menu_verdict judge_read_file(const folder_trust& trust, const std::string& name,
                             const file_facts& entry, const file_facts& target);

enum class cache_way : unsigned char {
  // There is no cache: a new file is made beside and renamed into place.
  make_new,
  // A plain cache: compared with the new bytes, and where they differ, a
  // new file is renamed over it.
  replace,
  // Written into the file that is there, or that the link leads to.
  in_place,
  cannot_open,
  refuse,
};

struct cache_plan {
  cache_way way = cache_way::make_new;
  std::string reason;
  // In place, the file is reached through the text read from the link that
  // was judged, not by its name again.
  bool through_link_text = false;
  // Where no new file can be made in the folder, the cache is written in
  // place instead.
  bool in_place_when_no_new_file = false;
};

// `entry` is the name "cache" itself; where it is a link, `target` is what
// it leads to.
cache_plan plan_cache(const folder_trust& trust, unsigned runner, const file_facts& entry,
                      const file_facts& target);

// What a new or replacing cache is given: -1 leaves the owner as made, and
// a group of -1 the group the folder gives.
struct cache_attributes {
  unsigned mode = 0666;
  long owner = -1;
  long group = -1;
};

// `old` is the cache being replaced, or null; `creation_mode` is what a new
// file gets, 0666 less the umask.
cache_attributes new_cache_attributes(const folder_trust& trust, const file_facts* old,
                                      unsigned creation_mode);

// Whether a cache that is kept as it is, its bytes unchanged, has the owner
// a new one would get; a cache root made in a user's folder before these
// rules has not.
bool kept_cache_needs_owner(const folder_trust& trust, const file_facts& cache);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_TRUST_TRUST_RULES_H
