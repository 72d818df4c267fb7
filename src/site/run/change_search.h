// The lines that a shortest difference changes, found as diff finds them:
// the middle snake of Myers's search found again and again with a cap on
// its cost, and each run of changes then slid as far down as it goes.
#ifndef DIRBAKE_SITE_RUN_CHANGE_SEARCH_H
#define DIRBAKE_SITE_RUN_CHANGE_SEARCH_H

#include "site/run/compared_lines.h"

namespace dirbake {

// Marks every line of both sides that the difference changes. Returns
// false where the search ran out of steps and took the lines not yet
// matched as changed: a true difference still, but not always the
// shortest.
bool mark_changes(compared_side& old_side, compared_side& new_side, unsigned long long most_steps);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_CHANGE_SEARCH_H
