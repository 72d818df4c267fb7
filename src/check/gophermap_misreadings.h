// Cache lines that servers misread when they serve the cache as a
// gophermap, the menu file of a folder.
#ifndef DIRBAKE_CHECK_GOPHERMAP_MISREADINGS_H
#define DIRBAKE_CHECK_GOPHERMAP_MISREADINGS_H

#include <string_view>

#include "check/finding_list.h"
#include "check/item_listener.h"

namespace dirbake {

// Whether a client follows an item's selector: not for an information text
// (type i) or an error (type 3).
bool selector_is_followed(std::string_view type);

// An empty selector, and a line that starts as one of gophernicus's own
// directives.
void check_gophermap_misreadings(const written_item& item, finding_list& findings);

}  // namespace dirbake

#endif  // DIRBAKE_CHECK_GOPHERMAP_MISREADINGS_H
