// One thing a check found in a menu: where, how serious, and what.
#ifndef DIRBAKE_CHECK_FINDING_H
#define DIRBAKE_CHECK_FINDING_H

#include <string>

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

}  // namespace dirbake

#endif  // DIRBAKE_CHECK_FINDING_H
