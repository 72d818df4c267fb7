// What a link's target is judged to be, by its item's type and by what a
// reader of the site is served, and the finding each judgement makes: the
// texts say only what the link's own text says.
#ifndef DIRBAKE_SITE_LINKS_LINK_JUDGEMENT_H
#define DIRBAKE_SITE_LINKS_LINK_JUDGEMENT_H

#include <string>

#include "check/finding_list.h"
#include "check/item_listener.h"
#include "site/links/link_lookup.h"
#include "site/links/link_target.h"
#include "site/links/user_sites.h"

namespace dirbake {

// Where the path does not lead to an entry a reader is served.
void report_failure(const written_item& item, const looked_up_path& path, finding_list& findings);
// Where it does: whether the entry is what the item's type needs.
void judge_entry(const written_item& item, const link_target& target, const looked_up_path& path,
                 finding_list& findings);
// In a user's folder, where the server serves only what is the user's and
// what others may read.
void judge_users_entry(const written_item& item, const link_target& target,
                       const looked_up_path& path, const users_place& users,
                       finding_list& findings);

// The item's link leaves the top of the site by `way`.
std::string leaves_text(const written_item& item, const std::string& way);
// Why the item's link is not followed, as -v says it.
std::string unfollowed_reason(const written_item& item, unfollowed_link why);
// Whether a client reads the item's host at all: not for information text
// and errors, nor for a URL.
bool host_is_read(const written_item& item);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_LINKS_LINK_JUDGEMENT_H
