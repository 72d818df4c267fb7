// What a reader of a site is let reach by the others bits alone: a server
// that runs as a user of its own is neither the owner of the site's files
// nor in their group, and reads them as others do, whoever runs the check.
#ifndef DIRBAKE_SITE_LINKS_READER_ACCESS_H
#define DIRBAKE_SITE_LINKS_READER_ACCESS_H

#include "io/folder_handle.h"

namespace dirbake {

#if defined(_WIN32)
// There files have no permission bits for others: what the check may read,
// the server may too.
constexpr bool others_have_permission_bits = false;
#else
constexpr bool others_have_permission_bits = true;
#endif

// Others may enter the folder, and so reach what it holds by its names.
bool others_may_enter(const file_facts& folder);
// Others may list the folder: read it and enter it.
bool others_may_list(const file_facts& folder);
// A reader who reaches the entry is served it: a folder is served as a
// listing, or as its gophermap, which takes reading and entering it; any
// other entry is read.
bool served_to_others(const file_facts& entry);
// Whether the user running the check may be told what keeps others out of
// an entry that `owner` owns: its owner may, as they may look at it anyway.
// Root is told nothing of the sort, for root's runs cover every user's
// folders, and what one user's link reaches must not tell of another's.
bool may_be_told_why(unsigned owner, unsigned runner);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_LINKS_READER_ACCESS_H
