// The trust rules of an open folder, with the facts they need looked up:
// the user this run is, and the primary group of the folder's owner, which
// the system's accounts tell.
#ifndef DIRBAKE_SITE_TRUST_TRUST_LOOKUP_H
#define DIRBAKE_SITE_TRUST_TRUST_LOOKUP_H

#include "io/folder_handle.h"
#include "site/trust/trust_rules.h"

namespace dirbake {

// The trust rules of `folder`, as they apply to a run as this user;
// `walked` tells a folder found by a walk from one that was named.
folder_trust trust_of(const folder_handle& folder, bool walked);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_TRUST_TRUST_LOOKUP_H
