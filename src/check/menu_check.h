// The menu checker: a menu read as a compile reads it, through the same text
// layer and the same rules, watching what they do for what compiles without
// a word into a menu that is probably not what was meant.
#ifndef DIRBAKE_CHECK_MENU_CHECK_H
#define DIRBAKE_CHECK_MENU_CHECK_H

#include <cstddef>
#include <string>
#include <vector>

#include "compiler_run.h"
#include "io/byte_sink.h"
#include "io/byte_source.h"

namespace dirbake {

enum class severity { warning, error };

struct finding {
  // The line as an editor counts lines, which end at line feeds; 0 for the
  // file as a whole.
  long long line = 0;
  severity level = severity::warning;
  // Names what is wrong and what to do; text from the menu in it is shown
  // escaped.
  std::string text;
};

struct check_report {
  std::vector<finding> findings;
  // What a compile would come to: its result, and the line it stops at or
  // the lines it counts, as its own messages count them.
  run_result result = run_result::compiled;
  long long compile_line = 0;
  // The bytes of cache written by the first unrecognised key, or in all.
  std::size_t cache_bytes = 0;

  std::size_t count(severity level) const;
};

// Checks the whole menu, past an unrecognised key too, which changes
// nothing. The cache lines a compile would write go to `cache`.
check_report check_menu(byte_source& menu, byte_sink& cache);

}  // namespace dirbake

#endif  // DIRBAKE_CHECK_MENU_CHECK_H
