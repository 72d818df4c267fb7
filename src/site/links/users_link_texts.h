// What a check tells of a link into a user's folder that the server
// refuses: named as the server refuses it, in gophernicus's own words where
// it has them, as it says them to any reader.
#ifndef DIRBAKE_SITE_LINKS_USERS_LINK_TEXTS_H
#define DIRBAKE_SITE_LINKS_USERS_LINK_TEXTS_H

#include <string>

#include "check/finding.h"
#include "check/item_listener.h"
#include "site/links/link_lookup.h"
#include "site/links/link_target.h"
#include "site/links/user_sites.h"

namespace dirbake {

// A user's folder that the server does not serve is missing for it, or
// closed to its readers.
finding_kind kind_of_users_refusal(users_folder_outcome outcome);
std::string users_folder_refused_text(const written_item& item, const link_target& target,
                                      const users_folder& folder, const user_folder_rule& rule);
// The way to the folder is one the owner rule does not follow.
std::string way_refused_text(const written_item& item, const link_target& target,
                             const users_folder& folder);
// What the link leads to, at `where`, is not the user's.
std::string not_the_users_text(const written_item& item, const std::string& where,
                               const users_place& users);
// Others may not read what the link leads to, or enter a folder on the way.
std::string closed_in_users_folder_text(const written_item& item, const looked_up_path& path,
                                        const users_place& users);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_LINKS_USERS_LINK_TEXTS_H
