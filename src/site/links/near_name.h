// The name in a folder that a mistyped one was probably meant to be: one
// or two letters off, two letters swapped, or in another case.
#ifndef DIRBAKE_SITE_LINKS_NEAR_NAME_H
#define DIRBAKE_SITE_LINKS_NEAR_NAME_H

#include <cstddef>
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

// The name of `names` nearest to `wanted` within the edits allowed, the
// first in byte order among equally near ones; none where no name is near.
// A name that begins with "." is suggested only for one that does too, so
// that no temporary file is offered.
std::optional<std::string> near_name(std::string_view wanted,
                                     const std::vector<std::string>& names);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_LINKS_NEAR_NAME_H
