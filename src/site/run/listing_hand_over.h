// The listing a preview compiled handed over to where it goes, for
// --print: the bytes held, or for a listing too long to hold, the menu
// compiled once more straight to its place.
#ifndef DIRBAKE_SITE_RUN_LISTING_HAND_OVER_H
#define DIRBAKE_SITE_RUN_LISTING_HAND_OVER_H

#include <string>

#include "io/byte_sink.h"
#include "io/folder_handle.h"
#include "site/run/preview_sink.h"

namespace dirbake {

// `menu` is the file the listing was compiled from, read to its end. On
// failure, `failure` says why, as the folder's line is to say it.
bool hand_over(const bounded_holder& listing, const descriptor& menu, byte_sink& out,
               std::string& failure);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_LISTING_HAND_OVER_H
