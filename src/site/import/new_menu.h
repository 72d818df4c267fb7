// The menu an import makes, put in place as a cache is made: a new file
// beside the gophermap, given to the folder's owner in someone else's
// folder, and never put over a menu that is there; or written to standard
// output instead.
#ifndef DIRBAKE_SITE_IMPORT_NEW_MENU_H
#define DIRBAKE_SITE_IMPORT_NEW_MENU_H

#include <string>

#include "io/folder_handle.h"
#include "site/trust/trust_rules.h"

namespace dirbake {

// The folder's line where the menu could not be put in place, or "".
std::string write_menu(const folder_handle& folder, const folder_trust& trust,
                       const std::string& menu);

// The menu's bytes to standard output, as they are on every system.
void print_menu(const std::string& menu);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_IMPORT_NEW_MENU_H
