// Edit distances between names, bounded so that a folder of many names
// costs little more than reading their lengths.
#include "site/links/near_name.h"

#include <algorithm>

namespace dirbake {

namespace {

char folded(char letter) {
  return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
}

std::size_t length_gap(std::string_view from, std::string_view to) {
  return from.size() > to.size() ? from.size() - to.size() : to.size() - from.size();
}

bool is_hidden(std::string_view name) {
  return !name.empty() && name.front() == '.';
}

}  // namespace

std::size_t edits_allowed(std::string_view wanted) {
  if (wanted.size() <= 2) {
    return 0;
  }
  return wanted.size() <= 5 ? 1 : 2;
}

// Optimal string alignment: the rows of the last two prefixes are kept, and
// a row whose every cell is past `most` ends the count.
std::size_t edits_between(std::string_view from, std::string_view to, std::size_t most) {
  if (length_gap(from, to) > most) {
    return most + 1;
  }
  std::vector<std::size_t> before(to.size() + 1);
  std::vector<std::size_t> previous(to.size() + 1);
  std::vector<std::size_t> current(to.size() + 1);
  for (std::size_t column = 0; column <= to.size(); ++column) {
    previous[column] = column;
  }
  for (std::size_t row = 1; row <= from.size(); ++row) {
    current[0] = row;
    std::size_t least = current[0];
    for (std::size_t column = 1; column <= to.size(); ++column) {
      const bool same = folded(from[row - 1]) == folded(to[column - 1]);
      current[column] = std::min(
          {previous[column] + 1, current[column - 1] + 1, previous[column - 1] + (same ? 0 : 1)});
      const bool swapped = row > 1 && column > 1 &&
                           folded(from[row - 1]) == folded(to[column - 2]) &&
                           folded(from[row - 2]) == folded(to[column - 1]);
      if (swapped) {
        current[column] = std::min(current[column], before[column - 2] + 1);
      }
      least = std::min(least, current[column]);
    }
    if (least > most) {
      return most + 1;
    }
    before.swap(previous);
    previous.swap(current);
  }
  return std::min(previous[to.size()], most + 1);
}

std::optional<std::string> near_name(std::string_view wanted,
                                     const std::vector<std::string>& names) {
  const std::size_t allowed = edits_allowed(wanted);
  std::optional<std::string> nearest;
  std::size_t nearest_edits = allowed + 1;
  for (const std::string& name : names) {
    if (name == wanted || (is_hidden(name) && !is_hidden(wanted))) {
      continue;
    }
    const std::size_t edits = edits_between(wanted, name, allowed);
    if (edits < nearest_edits || (edits == nearest_edits && nearest && name < *nearest)) {
      nearest = name;
      nearest_edits = edits;
    }
  }
  if (nearest_edits > allowed) {
    return std::nullopt;
  }
  return nearest;
}

}  // namespace dirbake
