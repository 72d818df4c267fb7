// The bounded memory of the display strings seen in a menu.
#include "check/display_strings.h"

namespace dirbake {

display_string_memory::recall display_string_memory::remember(std::string_view display_string,
                                                              long long line) {
  looked_up_.assign(display_string);
  const auto earlier = lines_.find(looked_up_);
  if (earlier != lines_.end()) {
    return {earlier->second, false};
  }
  if (lines_.size() < capacity) {
    lines_.emplace(looked_up_, line);
    return {};
  }
  const bool first_left_out = !full_;
  full_ = true;
  return {0, first_left_out};
}

}  // namespace dirbake
