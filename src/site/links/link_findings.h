// The kinds of finding a check of the site's own links makes, in the kinds
// the checker keeps free for the layers above it.
#ifndef DIRBAKE_SITE_LINKS_LINK_FINDINGS_H
#define DIRBAKE_SITE_LINKS_LINK_FINDINGS_H

#include "check/finding.h"

namespace dirbake {

// Errors: the menu is broken for its readers. A path that is not there and
// one that a reader may not be served are one kind, so that not even a
// count of them tells the two apart; only the owner of what refuses a
// reader is told so, in a kind of its own.
constexpr finding_kind link_not_served = kind_of_layer_above(0);
constexpr finding_kind link_to_wrong_entry = kind_of_layer_above(1);
constexpr finding_kind link_closed_to_others = kind_of_layer_above(3);
// Warnings.
constexpr finding_kind link_leaves_the_top = kind_of_layer_above(2);
constexpr finding_kind link_not_looked_up = kind_of_layer_above(4);
constexpr finding_kind link_to_a_local_host = kind_of_layer_above(5);

static_assert(link_to_a_local_host < finding_kind::count_of_kinds,
              "the link check's kinds fit in those kept free for it");

}  // namespace dirbake

#endif  // DIRBAKE_SITE_LINKS_LINK_FINDINGS_H
