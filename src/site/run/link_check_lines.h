// The lines a check that follows the site's links prints: each folder's,
// made only as they are printed, when its path is put together for them,
// and the count of the links at the end.
#ifndef DIRBAKE_SITE_RUN_LINK_CHECK_LINES_H
#define DIRBAKE_SITE_RUN_LINK_CHECK_LINES_H

#include <string>
#include <vector>

#include "site/links/link_follower.h"
#include "site/run/folder_check.h"
#include "site/run/folder_path.h"

namespace dirbake {

// Its findings and the notes of links not followed, in the order of their
// lines, and the line that sums up what is not shown after them.
std::string checked_lines(const folder_path& shown_path_parts, const checked_folder& checked,
                          const std::vector<link_note>& notes);

std::string counted_links(unsigned long long followed, unsigned long long not_followed);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_LINK_CHECK_LINES_H
