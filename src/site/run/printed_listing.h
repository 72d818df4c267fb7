// One folder's new menu listing printed to standard output as a compile
// would write it, with nothing written to the folder.
#ifndef DIRBAKE_SITE_RUN_PRINTED_LISTING_H
#define DIRBAKE_SITE_RUN_PRINTED_LISTING_H

#include "site/run/site_request.h"

namespace dirbake {

// Standard output holds the listing alone, byte for byte; the folder's
// lines go to standard error. The exit status is a compile's.
int print_listing(const site_request& request);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_PRINTED_LISTING_H
