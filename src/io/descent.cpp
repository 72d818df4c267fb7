// What the descent decides the same way on every system: the owner rule,
// and the steps down from a folder already open.
#include "io/descent.h"

namespace dirbake {

// With runner 0, a link of user 1000 to a folder of user 1001 is refused, while one to a folder of
// user 1000 passes.
bool link_may_lead_to(unsigned link_owner, unsigned target_owner, unsigned runner) {
  return link_owner == 0 || link_owner == runner || link_owner == target_owner;
}

std::string named_folder::refusal() const {
  return stop == descent_stop::link_of_another_owner ? "a link of another owner" : "";
}

folder_handle descend(const folder_handle& from, const std::vector<std::string_view>& names,
                      const folder_identity* expected) {
  if (!from.is_open()) {
    return folder_handle();
  }
  folder_handle below;
  const folder_handle* current = &from;
  for (std::size_t step = 0; step < names.size(); ++step) {
    folder_handle next = current->open_subfolder(std::string(names[step]));
    if (!next.is_open() || (expected != nullptr && identity_of(next) != expected[step])) {
      // A failed open is handed on as it is, so that the caller can still read its error.
      return next.is_open() ? folder_handle() : std::move(next);
    }
    // The parent may be let go here, as `next` is already open and no longer needs it.
    below = std::move(next);
    current = &below;
  }
  // With no names nothing is compared with `expected`, and the caller gets a handle of its own.
  return names.empty() ? from.duplicate() : std::move(below);
}

descent_progress descend_as_far_as_it_goes(const folder_handle& from,
                                           const std::vector<std::string_view>& names) {
  descent_progress progress;
  for (; progress.steps < names.size(); ++progress.steps) {
    const folder_handle& current = progress.steps == 0 ? from : progress.reached;
    folder_handle next = current.open_subfolder(std::string(names[progress.steps]));
    if (!next.is_open()) {
      // `steps` stays at the name that failed: if the second of three fails, it is 1.
      progress.error = next.error();
      break;
    }
    progress.reached = std::move(next);
  }
  return progress;
}

}  // namespace dirbake
