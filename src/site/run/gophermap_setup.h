// How a folder's gophermap stands beside its menu and its cache, as a server
// that reads gophermaps serves the folder: one set up to serve the compiled
// menu, one that serves a map of its own, and a cache that leads into a
// hand-written map, which every compile would write over.
#ifndef DIRBAKE_SITE_RUN_GOPHERMAP_SETUP_H
#define DIRBAKE_SITE_RUN_GOPHERMAP_SETUP_H

#include <string>
#include <vector>

#include "check/finding.h"
#include "io/folder_handle.h"
#include "site/trust/trust_rules.h"

namespace dirbake {

// A folder's line where it holds a gophermap and no menu: a server serves
// the map, and there is nothing to compile.
constexpr const char* gophermap_without_menu_note = "holds a gophermap and no menu; not compiled";

// What a listing of the folder shows of its gophermap and its cache, so that
// a folder that holds neither is not looked at again.
struct gophermap_signs {
  // An entry named "gophermap" that counts as a menu would.
  bool gophermap = false;
  bool cache_is_link = false;
};

// Whether the entry `name` of a folder, of type `type`, is a gophermap, by
// the rule that tells a menu.
bool counts_as_gophermap(const folder_handle& folder, const std::string& name, file_type type);

// For a folder no walk has listed: one look at each name.
gophermap_signs look_for_gophermap_signs(const folder_handle& folder);

// The folder holds a gophermap and nothing that counts as a menu.
bool holds_gophermap_and_no_menu(const folder_handle& folder);

// A finding about one of a folder's files other than its menu.
struct file_finding {
  const char* file_name;
  finding found;
};

// The warnings about the gophermap and the cache of a folder that holds a
// menu: a gophermap that is no link to the cache, as a server then reads one
// of them only, and a cache that is a link to a gophermap, which a compile
// writes through as the folder's trust rules let it. Looks only where
// `signs` show there is something to see.
std::vector<file_finding> gophermap_findings(const folder_handle& folder, const folder_trust& trust,
                                             const gophermap_signs& signs);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_GOPHERMAP_SETUP_H
