// One open menu compiled into a sink, watched by the checker where asked,
// with what the checker found kept: so that a compile and its preview keep
// the same findings, and a failed compile's line can follow the finding
// that says what is wrong there.
#ifndef DIRBAKE_SITE_RUN_MENU_COMPILE_H
#define DIRBAKE_SITE_RUN_MENU_COMPILE_H

#include <vector>

#include "check/finding.h"
#include "check/menu_check.h"
#include "compiler_run.h"
#include "io/byte_sink.h"
#include "io/folder_handle.h"

namespace dirbake {

struct findings_wanted {
  // The checker's warnings, in the order of the menu's lines.
  bool warnings = false;
  // The finding for the line a failed compile stopped at.
  bool failure = false;
  check_settings check;
};

// The menu is read and the cache written on further threads while the menu
// compiles; they are done when this returns. Watched by the checker, the
// compile is the same one loop. A compile that is not watched, as a quiet
// one is not, pays nothing for the findings: where it fails, and a failure's
// finding is wanted, the menu is read once more from its start. `size` is
// the menu's size as opened, -1 where unknown.
run_outcome compile_open_menu(const descriptor& menu, long long size, byte_sink& cache,
                              const findings_wanted& wanted, std::vector<finding>& findings);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_MENU_COMPILE_H
