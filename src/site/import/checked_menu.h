// The check of a menu an import made, its findings said for the lines of
// the gophermap they come from, in the map's own terms, unless the import
// said them already as it wrote the lines.
#ifndef DIRBAKE_SITE_IMPORT_CHECKED_MENU_H
#define DIRBAKE_SITE_IMPORT_CHECKED_MENU_H

#include "check/menu_check.h"
#include "site/import/import_report.h"
#include "site/import/menu_lines.h"

namespace dirbake {

// Checks `menu` as `--check` with `check` would, and adds to `report` what
// it finds that `menu` does not note as reported.
void report_check_of(const menu_lines& menu, const check_settings& check, import_report& report);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_IMPORT_CHECKED_MENU_H
