// Edit distances between names, counted in a narrow band of the table, and
// over a folder's names in the order of their lengths and letters, so that
// a folder of many names that begin alike costs little more than reading
// them.
#include "site/links/near_name.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

namespace dirbake {

namespace {

char folded(char letter) {
  return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
}

std::string folded_name(std::string_view name) {
  std::string letters(name);
  for (char& letter : letters) {
    letter = folded(letter);
  }
  return letters;
}

std::size_t length_gap(std::string_view from, std::string_view to) {
  return from.size() > to.size() ? from.size() - to.size() : to.size() - from.size();
}

bool is_hidden(std::string_view name) {
  return !name.empty() && name.front() == '.';
}

// The table of edits between `wanted`, along its top, and another name read
// down its side a letter at a time, by optimal string alignment: the cell
// of row i and column j holds the edits between the name's first i letters
// and wanted's first j. Only a band of each row is kept, the cells within
// `widest` of the diagonal (Ukkonen): one further off is more edits away
// than that, since it takes as many letters added or taken away to reach.
// Within the band, only the cells within the bound still wanted are
// counted; the rest hold `beyond()`, and so does a cell at each end of the
// band, so that the cells around one are read without asking where it is.
class edit_band {
 public:
  edit_band(std::string_view wanted, std::size_t widest)
      : wanted_(folded_name(wanted)), widest_(widest) {}

  // The cells of a row, those around the band included.
  std::size_t row_size() const { return 2 * widest_ + 3; }
  std::size_t beyond() const { return widest_ + 1; }

  // Row 0, for none of the name's letters.
  void first_row(std::size_t* cells) const {
    std::fill(cells, cells + row_size(), beyond());
    for (std::size_t column = 0; column <= std::min(widest_, wanted_.size()); ++column) {
      cells[index_of(0, column)] = column;
    }
  }

  // Counts row `row`, for the name's letter `letter`, from the row above
  // and the one above that (none for row 1), whose letter was
  // `letter_before`; gives the fewest edits in it.
  std::size_t next_row(std::size_t row, char letter, char letter_before, std::size_t bound,
                       const std::size_t* before, const std::size_t* above,
                       std::size_t* cells) const {
    std::fill(cells, cells + row_size(), beyond());
    std::size_t first = row > bound ? row - bound : 0;
    const std::size_t last = std::min(wanted_.size(), row + bound);
    std::size_t fewest = beyond();
    // The cell to the left of the one counted, kept at hand.
    std::size_t left = beyond();
    if (first == 0) {
      cells[index_of(row, 0)] = row;
      fewest = row;
      left = row;
      first = 1;
    }
    // Around the cell at `at`: the one above it is at + 1 in the row above,
    // and the one up and to the left at `at` in the row above, as is the one
    // two up and two to the left in the row above that.
    for (std::size_t column = first; column <= last; ++column) {
      const std::size_t at = index_of(row, column);
      const char wanted_letter = wanted_[column - 1];
      std::size_t edits =
          std::min({above[at + 1] + 1, left + 1, above[at] + (letter == wanted_letter ? 0 : 1)});
      if (row > 1 && column > 1 && letter == wanted_[column - 2] &&
          letter_before == wanted_letter) {
        edits = std::min(edits, before[at] + 1);
      }
      edits = std::min(edits, beyond());
      cells[at] = edits;
      left = edits;
      fewest = std::min(fewest, edits);
    }
    return fewest;
  }

  // The edits between the name's first `row` letters and the whole of
  // wanted.
  std::size_t last_cell(std::size_t row, const std::size_t* cells) const {
    const std::size_t column = wanted_.size();
    if (column + widest_ < row || column > row + widest_) {
      return beyond();
    }
    return cells[index_of(row, column)];
  }

  // No row past this one holds a cell of the band.
  std::size_t last_row() const { return wanted_.size() + widest_ + 1; }

 private:
  std::size_t index_of(std::size_t row, std::size_t column) const {
    return 1 + column + widest_ - row;
  }

  std::string wanted_;
  std::size_t widest_;
};

// Every row of the table for the letters of a name read so far, so that the
// next name, which begins with some of the same letters, goes on from the
// row of the last letter they share.
class edit_rows {
 public:
  edit_rows(std::string_view wanted, std::size_t bound)
      : band_(wanted, bound),
        bound_(bound),
        letters_(band_.last_row(), '\0'),
        cells_((band_.last_row() + 1) * band_.row_size()) {
    band_.first_row(cells_.data());
  }

  std::size_t letters_read() const { return letters_read_; }
  // Forgets the letters read after the first `count`.
  void back_to(std::size_t count) { letters_read_ = std::min(letters_read_, count); }
  // Fewer edits are wanted from now on; the rows counted so far stay right.
  void narrow_to(std::size_t bound) { bound_ = std::min(bound_, bound); }
  std::size_t bound() const { return bound_; }

  // Reads the name's next letter; false where every cell of its row is past
  // the bound, so that no name that begins with the letters read is within
  // it. Past the last row, every row is.
  bool read(char letter) {
    const std::size_t row = letters_read_ + 1;
    if (row > band_.last_row()) {
      return false;
    }
    const std::size_t size = band_.row_size();
    std::size_t* cells = &cells_[row * size];
    const std::size_t* above = cells - size;
    const std::size_t* before = row > 1 ? above - size : nullptr;
    const char letter_before = row > 1 ? letters_[row - 2] : '\0';
    const std::size_t fewest =
        band_.next_row(row, letter, letter_before, bound_, before, above, cells);
    letters_[row - 1] = letter;
    letters_read_ = row;
    return fewest <= bound_;
  }

  // The edits between wanted and the letters read, or one more than the
  // bound where they are more.
  std::size_t edits() const {
    const std::size_t row = letters_read_;
    return std::min(band_.last_cell(row, &cells_[row * band_.row_size()]), bound_ + 1);
  }

 private:
  edit_band band_;
  std::size_t bound_;
  std::size_t letters_read_ = 0;
  std::string letters_;
  std::vector<std::size_t> cells_;
};

constexpr std::size_t names_in_a_block = 64;

std::size_t shared_letters(const std::string& first, const std::string& second) {
  const auto differ = std::mismatch(
      first.begin(), first.begin() + std::min(first.size(), second.size()), second.begin());
  return static_cast<std::size_t>(differ.first - first.begin());
}

}  // namespace

std::size_t edits_allowed(std::string_view wanted) {
  if (wanted.size() <= 2) {
    return 0;
  }
  return wanted.size() <= 5 ? 1 : 2;
}

// Only the band of the row counted and of the two above it is kept, and a
// row whose every cell is past `most` ends the count.
std::size_t edits_between(std::string_view from, std::string_view to, std::size_t most) {
  if (length_gap(from, to) > most) {
    return most + 1;
  }
  // No two names are more edits apart than the longer has letters.
  const std::size_t widest = std::min(most, std::max(from.size(), to.size()));
  const edit_band band(from, widest);
  const std::size_t size = band.row_size();
  std::vector<std::size_t> cells(3 * size);
  std::size_t* before = &cells[0];
  std::size_t* above = &cells[size];
  std::size_t* current = &cells[2 * size];
  band.first_row(above);
  char letter_before = '\0';
  for (std::size_t row = 1; row <= to.size(); ++row) {
    const char letter = folded(to[row - 1]);
    if (band.next_row(row, letter, letter_before, widest, before, above, current) > widest) {
      return most + 1;
    }
    std::swap(before, above);
    std::swap(above, current);
    letter_before = letter;
  }
  const std::size_t edits = band.last_cell(to.size(), above);
  return edits > widest ? most + 1 : edits;
}

name_index::name_index(std::vector<std::string> names) {
  std::vector<std::string> keys;
  keys.reserve(names.size());
  std::size_t name_bytes = 0;
  for (const std::string& name : names) {
    keys.push_back(folded_name(name));
    name_bytes += name.size();
  }
  std::vector<std::size_t> order(names.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t first, std::size_t second) {
    if (keys[first].size() != keys[second].size()) {
      return keys[first].size() < keys[second].size();
    }
    const int compared = keys[first].compare(keys[second]);
    return compared != 0 ? compared < 0 : names[first] < names[second];
  });
  letters_.reserve(name_bytes);
  starts_.reserve(names.size() + 1);
  shared_.reserve(names.size());
  const std::string* previous = nullptr;
  for (const std::size_t index : order) {
    starts_.push_back(letters_.size());
    letters_ += names[index];
    const std::size_t shared = previous == nullptr ? 0 : shared_letters(*previous, keys[index]);
    shared_.push_back(static_cast<std::uint16_t>(
        std::min<std::size_t>(shared, std::numeric_limits<std::uint16_t>::max())));
    previous = &keys[index];
  }
  starts_.push_back(letters_.size());
  for (std::size_t first = 0; first < shared_.size(); first += names_in_a_block) {
    const auto block = shared_.begin() + static_cast<std::ptrdiff_t>(first);
    fewest_shared_.push_back(*std::min_element(
        block,
        block + static_cast<std::ptrdiff_t>(std::min(names_in_a_block, shared_.size() - first))));
  }
}

std::size_t name_index::next_sharing_fewer(std::size_t index, std::size_t letters) const {
  std::size_t next = index + 1;
  while (next < size() && next % names_in_a_block != 0) {
    if (shared_[next] < letters) {
      return next;
    }
    ++next;
  }
  while (next < size() && fewest_shared_[next / names_in_a_block] >= letters) {
    next += names_in_a_block;
  }
  for (; next < size(); ++next) {
    if (shared_[next] < letters) {
      return next;
    }
  }
  return size();
}

std::size_t name_index::first_of_length(std::size_t length) const {
  std::size_t first = 0;
  std::size_t last = size();
  while (first < last) {
    const std::size_t middle = first + (last - first) / 2;
    if (name(middle).size() < length) {
      first = middle + 1;
    } else {
      last = middle;
    }
  }
  return first;
}

std::size_t name_index::bytes_for(std::size_t name_count, std::size_t name_bytes) {
  return sizeof(name_index) + name_bytes + (name_count + 1) * sizeof(std::size_t) +
         (name_count + name_count / names_in_a_block + 1) * sizeof(std::uint16_t);
}

std::optional<std::string> near_name(std::string_view wanted, const name_index& names) {
  return near_name(wanted, names, [](std::string_view) { return true; });
}

// Only names of about the length wanted are read, in their order, each
// from the row of the last letter it shares with the rows held; where a
// row is past the edits still wanted, so is every name that begins with the
// same letters, and they are passed over unread. Once a name is found that
// may be offered, only as few edits are wanted, so that an equally near one
// may still come first in byte order.
std::optional<std::string> near_name(std::string_view wanted, const name_index& names,
                                     const name_offer& may_offer) {
  const std::size_t allowed = edits_allowed(wanted);
  const bool wanted_is_hidden = is_hidden(wanted);
  edit_rows rows(wanted, allowed);
  std::optional<std::string_view> nearest;
  std::size_t nearest_edits = allowed + 1;
  // The first letters of this name that the rows held were read for.
  std::size_t held = 0;
  const std::size_t last = names.first_of_length(wanted.size() + allowed + 1);
  std::size_t index = names.first_of_length(wanted.size() - std::min(wanted.size(), allowed));
  for (; index < last; ++index) {
    held = std::min(held, names.shared_with_previous(index));
    const std::string_view name = names.name(index);
    if (length_gap(name, wanted) > rows.bound() || (is_hidden(name) && !wanted_is_hidden)) {
      continue;
    }
    rows.back_to(held);
    bool within = true;
    while (within && rows.letters_read() < name.size()) {
      within = rows.read(folded(name[rows.letters_read()]));
    }
    held = rows.letters_read();
    if (!within) {
      // The loop goes on from the name before the next that begins otherwise.
      index = names.next_sharing_fewer(index, held) - 1;
      continue;
    }
    if (name == wanted) {
      continue;
    }
    const std::size_t edits = rows.edits();
    const bool nearer =
        edits < nearest_edits || (edits == nearest_edits && nearest && name < *nearest);
    // A name refused is passed over as if it were not there: the bound
    // stays where the names offered put it.
    if (nearer && may_offer(name)) {
      nearest = name;
      nearest_edits = edits;
      rows.narrow_to(edits);
    }
  }
  if (!nearest || nearest_edits > allowed) {
    return std::nullopt;
  }
  return std::string(*nearest);
}

std::optional<std::string> near_name(std::string_view wanted,
                                     const std::vector<std::string>& names) {
  return near_name(wanted, name_index(names));
}

}  // namespace dirbake
