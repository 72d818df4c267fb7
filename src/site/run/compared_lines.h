// The lines of two texts made ready for diff's search: the identical ends
// set aside, each line numbered by its class, and the lines that would only
// slow the search down left out of it, as diff does each.
#ifndef DIRBAKE_SITE_RUN_COMPARED_LINES_H
#define DIRBAKE_SITE_RUN_COMPARED_LINES_H

#include <cstddef>
#include <string_view>
#include <vector>

namespace dirbake {

// What a text's lines are in the search: its classes, and the changes
// found, with a zero before the first line and after the last.
struct compared_side {
  std::vector<std::ptrdiff_t> classes;
  std::vector<char> changed_space;
  // The lines the search looks at, and where each lies among all of them.
  std::vector<std::ptrdiff_t> searched;
  std::vector<std::ptrdiff_t> searched_at;

  std::ptrdiff_t count() const { return static_cast<std::ptrdiff_t>(classes.size()); }
  char& changed(std::ptrdiff_t line) { return changed_space[static_cast<std::size_t>(line + 1)]; }
  std::ptrdiff_t searched_count() const { return static_cast<std::ptrdiff_t>(searched.size()); }
};

struct compared_lines {
  // The lines before this one are the same in both texts, and are left out.
  std::ptrdiff_t first = 0;
  compared_side old_side;
  compared_side new_side;
};

// The lines are the texts' own, cut as lines_of cuts them; the lines left
// out of the search are marked as changed already.
compared_lines lines_to_compare(std::string_view old_text, std::string_view new_text,
                                const std::vector<std::string_view>& old_lines,
                                const std::vector<std::string_view>& new_lines);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_COMPARED_LINES_H
