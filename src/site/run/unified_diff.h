// A difference written as diff -u writes it: the changes gathered into
// hunks with the lines around them, each hunk headed by the ranges of lines
// it covers, and a last line without a line feed noted as such.
#ifndef DIRBAKE_SITE_RUN_UNIFIED_DIFF_H
#define DIRBAKE_SITE_RUN_UNIFIED_DIFF_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "site/run/line_diff.h"

namespace dirbake {

// Empty where there are no changes. The changes are in the order of the
// lines, numbered as in `old_lines` and `new_lines`, which are cut as
// lines_of cuts them; `lines_before` lines come before both.
std::string unified_diff(const std::vector<std::string_view>& old_lines,
                         const std::vector<std::string_view>& new_lines,
                         const std::vector<line_change>& changes, const diff_headers& headers,
                         std::size_t lines_before, const line_shower& show);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_UNIFIED_DIFF_H
