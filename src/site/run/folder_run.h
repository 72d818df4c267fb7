// One folder's run: its "menu" compiled into its "cache" as the folder's
// trust rules allow, and the one message that tells how it went.
#ifndef DIRBAKE_SITE_RUN_FOLDER_RUN_H
#define DIRBAKE_SITE_RUN_FOLDER_RUN_H

#include <string>
#include <vector>

#include "check/finding.h"
#include "check/menu_check.h"
#include "io/folder_handle.h"
#include "site/trust/cache_file.h"
#include "site/trust/file_names.h"
#include "site/trust/trust_rules.h"

namespace dirbake {

struct compile_settings {
  failure_rule on_failure = failure_rule::no_cache;
  // Say why a menu or a cache was left alone, and that a failed run kept
  // the last good cache; a run without arguments keeps its old messages.
  bool explain = false;
  // Watch the compile with the checker, and keep what it warns of.
  bool warnings = false;
  // Wait while another run holds the folder, as a run without arguments
  // always did; otherwise a folder held is put off at once, untouched.
  bool wait_for_lock = false;
  // Take the folder's lock before anything is looked at, as for a folder
  // put off before, whose cache is known to change.
  bool lock_first = false;
  // Keep the checker's finding for the line a failed compile stops at.
  bool explain_failure = false;
  // How the checker judges the menu it watches.
  check_settings check;
};

struct folder_outcome {
  bool compiled = false;
  // As the console shows it, with its line break where it has one.
  std::string message;
  // The cache's bytes were already the new ones, and it was left alone.
  bool unchanged = false;
  // Another run holds the folder, whose cache must change: nothing was
  // written, no message made, and the folder may be tried again.
  bool held_by_another_run = false;
  // There was no menu to read, or it could not be opened.
  bool menu_not_opened = false;
  // What the checker found that the folder's message is to follow, in the
  // order of the menu's lines: its warnings where asked, and the finding for
  // the line a failed compile stopped at.
  std::vector<finding> findings;
};

// Compiles the menu of `folder`, holding the folder's lock while the cache
// changes, so that two runs never write one folder at once.
// `listed`, where given, is what a listing of the folder just said of its
// menu and its cache.
folder_outcome compile_folder(const folder_handle& folder, const folder_trust& trust,
                              const compile_settings& settings,
                              const listed_files* listed = nullptr);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_FOLDER_RUN_H
