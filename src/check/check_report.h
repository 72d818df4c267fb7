// What the check of one menu comes to: the compile's own outcome, and what
// the check found besides.
#ifndef DIRBAKE_CHECK_CHECK_REPORT_H
#define DIRBAKE_CHECK_CHECK_REPORT_H

#include <cstddef>

#include "check/finding_list.h"
#include "compiler_run.h"

namespace dirbake {

// The compile's outcome is the report's own part: its result, and the line
// it stops at or the lines it counts, as its messages count them, with the
// unrecognised key, so that a compile run through the checker can say what
// a compile says.
struct check_report : run_outcome {
  finding_list findings;
  // The bytes of cache written by the first unrecognised key, or in all.
  std::size_t cache_bytes = 0;

  const run_outcome& compile_outcome() const { return *this; }
  // Every finding of that level, shown or not.
  std::size_t count(severity level) const { return findings.count(level); }
};

}  // namespace dirbake

#endif  // DIRBAKE_CHECK_CHECK_REPORT_H
