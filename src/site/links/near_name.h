// The name in a folder that a mistyped one was probably meant to be: one
// or two letters off, two letters swapped, or in another case.
#ifndef DIRBAKE_SITE_LINKS_NEAR_NAME_H
#define DIRBAKE_SITE_LINKS_NEAR_NAME_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dirbake {

// The letters a name may be off by and still be suggested: none for a name
// of one or two letters, where any other short name would do; one up to
// five letters; two beyond.
std::size_t edits_allowed(std::string_view wanted);

// The number of letters to change, add, take away or swap to make one name
// of the other, case left aside; more than `most` is given as `most` + 1,
// which is all a caller bounded by `most` needs to know.
std::size_t edits_between(std::string_view from, std::string_view to, std::size_t most);

// A folder's names, kept for many searches of a near one: in the order of
// their lengths, so that only those of about the length wanted are read,
// and of their letters case left aside, so that names which begin alike
// come together and the edits of the letters they share are counted once.
class name_index {
 public:
  name_index() = default;
  explicit name_index(std::vector<std::string> names);

  std::size_t size() const { return shared_.size(); }
  std::string_view name(std::size_t index) const {
    return std::string_view(letters_).substr(starts_[index], starts_[index + 1] - starts_[index]);
  }
  // The first of the names at least `length` letters long, or size().
  std::size_t first_of_length(std::size_t length) const;
  // How many first letters, case left aside, the name has in common with
  // the one before it.
  std::size_t shared_with_previous(std::size_t index) const { return shared_[index]; }
  // The first name after `index` that shares fewer than `letters` with the
  // one before it, or size(): the names between begin with the same first
  // `letters` as the name at `index`.
  std::size_t next_sharing_fewer(std::size_t index, std::size_t letters) const;
  // What an index of names of `name_bytes` letters in all holds in memory,
  // near enough to bound it by.
  static std::size_t bytes_for(std::size_t name_count, std::size_t name_bytes);

 private:
  // The names one after another, as they are.
  std::string letters_;
  // Where each name starts in `letters_`, and where the last one ends.
  std::vector<std::size_t> starts_;
  // Counted up to the most this holds: fewer shared letters than there are
  // only mean more letters counted again.
  std::vector<std::uint16_t> shared_;
  // The fewest of `shared_` in each block of names, so that a run of names
  // which begin alike is passed over a block at a time.
  std::vector<std::uint16_t> fewest_shared_;
};

// The name of `names` nearest to `wanted` within the edits allowed, the
// first in byte order among equally near ones; none where no name is near.
// A name that begins with "." is suggested only for one that does too, so
// that no temporary file is offered.
std::optional<std::string> near_name(std::string_view wanted, const name_index& names);
std::optional<std::string> near_name(std::string_view wanted,
                                     const std::vector<std::string>& names);

// Whether a name may be offered, asked only of a name that would be nearer
// than any offered so far: a few of them, however many names there are.
using name_offer = std::function<bool(std::string_view name)>;

// The same among the names that `may_offer` accepts, as if the others were
// not there.
std::optional<std::string> near_name(std::string_view wanted, const name_index& names,
                                     const name_offer& may_offer);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_LINKS_NEAR_NAME_H
