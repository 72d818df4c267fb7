// The kinds of finding a check of the site's own links makes, in the kinds
// the checker keeps free for the layers above it.
#ifndef DIRBAKE_SITE_LINKS_LINK_FINDINGS_H
#define DIRBAKE_SITE_LINKS_LINK_FINDINGS_H

#include "check/finding.h"

namespace dirbake {

// Errors: the menu is broken for its readers.
constexpr finding_kind link_to_nothing = kind_of_layer_above(0);
constexpr finding_kind link_to_wrong_entry = kind_of_layer_above(1);
// Warnings.
constexpr finding_kind link_leaves_the_top = kind_of_layer_above(2);
constexpr finding_kind link_not_readable_by_others = kind_of_layer_above(3);
constexpr finding_kind link_not_looked_up = kind_of_layer_above(4);

static_assert(link_not_looked_up < finding_kind::count_of_kinds,
              "the link check's kinds fit in those kept free for it");

}  // namespace dirbake

#endif  // DIRBAKE_SITE_LINKS_LINK_FINDINGS_H
