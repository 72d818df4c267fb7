// The menu checker: a menu read as a compile reads it, through the same text
// layer and the same rules, watching what they do for what compiles without
// a word into a menu that is probably not what was meant.
#ifndef DIRBAKE_CHECK_MENU_CHECK_H
#define DIRBAKE_CHECK_MENU_CHECK_H

#include <cstddef>
#include <string>

#include "check/finding.h"
#include "check/finding_list.h"
#include "compiler_run.h"
#include "io/byte_sink.h"
#include "io/byte_source.h"

namespace dirbake {

struct check_report {
  // A few findings of each kind, and the count of them all.
  finding_list findings;
  // What a compile would come to: its result, and the line it stops at or
  // the lines it counts, as its own messages count them.
  run_result result = run_result::compiled;
  long long compile_line = 0;
  // The bytes of cache written by the first unrecognised key, or in all.
  std::size_t cache_bytes = 0;

  // Every finding of that level, shown or not.
  std::size_t count(severity level) const { return findings.count(level); }
};

// Checks the whole menu, past an unrecognised key too, which changes
// nothing. The cache lines a compile would write go to `cache`. The report's
// memory is the same whatever the menu.
check_report check_menu(byte_source& menu, byte_sink& cache);

}  // namespace dirbake

#endif  // DIRBAKE_CHECK_MENU_CHECK_H
