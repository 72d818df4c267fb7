// The one way down to a folder or a file, from a folder already open, by
// names: what every layer uses to reach what it works on, so that what it
// decides on is what it then reads or writes.
//
// The contract:
// - Each step is opened from the folder above it without following a link
//   (O_NOFOLLOW, and O_PATH where the system has it), so a name swapped for
//   a link between a look and an open leads nowhere.
// - Where an identity was seen before, the step opened must have it, or the
//   descent stops there: a folder moved or swapped is never taken for the
//   one that was there.
// - Below a folder already open, a link is never a folder: the descent stops
//   at it. On the way to a folder a user named, links are followed, each
//   judged by the owner rule: a link owned by root, or by the user running
//   the program, may lead anywhere; one owned by another user may lead only
//   to what that same user owns. So no user can aim another's run, root's
//   above all, at what is not theirs, while a user's runs over their own
//   folders keep their freedom.
// - A file is first opened as a place only (O_PATH), which sets nothing
//   off, judged on that descriptor, and only then opened for reading or
//   writing through it. Nothing that acts when opened, a FIFO or a device,
//   is ever opened that way. Where the system has no O_PATH, the file is
//   looked at by name and opened without waiting, checked to be the file
//   looked at; a FIFO swapped in between may then be opened, and is let go
//   at once.
#ifndef DIRBAKE_IO_DESCENT_H
#define DIRBAKE_IO_DESCENT_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "io/folder_handle.h"
#include "io/folder_identity.h"

namespace dirbake {

// Links followed on the way to one folder, at most: more is a loop.
constexpr std::size_t most_links_on_the_way = 40;

// The owner rule for one link: whether a link owned by `link_owner` may
// lead to what `target_owner` owns, for a program run by `runner`.
bool link_may_lead_to(unsigned link_owner, unsigned target_owner, unsigned runner);

enum class descent_stop : unsigned char {
  // The descent reached what it went for.
  none,
  // A step could not be opened; errno's number says why.
  cannot_open,
  // A step is not the folder seen there before.
  not_the_folder_seen,
  // A link on the way leads to what its owner does not own.
  link_of_another_owner,
};

struct named_folder {
  folder_handle folder;
  descent_stop stop = descent_stop::none;
  // With cannot_open: why, as errno says it.
  int error = 0;

  // What a folder's line says of a refusal, where it was refused; empty
  // where it was not, and an error of the system tells the rest.
  std::string refusal() const;
};

// The folder that `path` names, as a user named it: from the current
// folder, or from the top of the file system where it starts with a slash,
// every link on the way judged by the owner rule for a run by `runner`.
// The folder is open for listing where that is allowed, and otherwise only
// to reach what it holds. Where `expected` is given, the folder reached
// must be that one.
named_folder open_named_folder(const std::string& path, unsigned runner,
                               const folder_identity* expected = nullptr);

// The folder that `names` lead to below `from`, each step opened without
// following a link; where `expected` is given, it holds the identity each
// step must have, one for each name. Not open where a step cannot be
// opened, is a link or is not the folder seen.
folder_handle descend(const folder_handle& from, const std::vector<std::string_view>& names,
                      const folder_identity* expected = nullptr);

// How far a descent below a folder came: `reached` is the folder the first
// `steps` names lead to (not open where that is no step: the folder it
// started from), and where that is not all of them, `error` says why the
// next could not be opened as a folder.
struct descent_progress {
  folder_handle reached;
  std::size_t steps = 0;
  int error = 0;
};

// As `descend`, but goes as far as it can and says where it stopped, for a
// caller that wants to know what stands in the way.
descent_progress descend_as_far_as_it_goes(const folder_handle& from,
                                           const std::vector<std::string_view>& names);

// A file opened as a place only (O_PATH), which sets nothing off, and what
// it is: to be judged, and only then opened through `open_placed`. Where the
// system has no O_PATH, the file is only looked at by name, and `place` is
// not open. Where nothing could be looked at, `facts` says why.
struct file_place {
  descriptor place;
  file_facts facts;
};

file_place place_of(const folder_handle& folder, const std::string& path, bool follow_links);

// Opens for `access` the very file that `placed`, found at `path` of
// `folder`, is: a regular file, judged on `placed.facts` before. The place
// is let go. On failure the descriptor is not open and errno says why,
// `file_changed_error` where a file found by name alone is not the one
// looked at.
descriptor open_placed(const folder_handle& folder, const std::string& path, file_place& placed,
                       file_access access, bool follow_links);

// Whether a file, as it was opened, may be read or written.
using file_judge = std::function<bool(const file_facts& opened)>;

// Opens `path` of `folder`, a name in it or a link's text read from it
// (followed only where `follow_links`), for `access`, as the contract says:
// only a regular file that `accept` accepts, judged on what was opened, is
// opened for reading or writing. On failure the descriptor is not open and
// errno says why: `file_changed_error` where the file was not accepted.
descriptor open_judged_file(const folder_handle& folder, const std::string& path,
                            file_access access, bool follow_links, const file_judge& accept);

// The way open_judged_file takes where the system has no O_PATH, or no
// /proc to open a place through; on its own for its tests.
descriptor open_judged_file_by_name(const folder_handle& folder, const std::string& path,
                                    file_access access, bool follow_links,
                                    const file_judge& accept);

}  // namespace dirbake

#endif  // DIRBAKE_IO_DESCENT_H
