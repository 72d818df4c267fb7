// The items a check sees written, told to a listener that checks more of
// them, such as whether their links lead anywhere.
#ifndef DIRBAKE_CHECK_ITEM_LISTENER_H
#define DIRBAKE_CHECK_ITEM_LISTENER_H

#include <string_view>

#include "check/finding_list.h"

namespace dirbake {

// An item as its cache line has it. The texts are valid during the call
// that hands the item over.
struct written_item {
  std::string_view type;
  std::string_view display_string;
  std::string_view selector;
  std::string_view host;
  std::string_view port;
  // The line of its name line, as an editor counts lines.
  long long line = 0;
  // The selector came from a path line of this item's own, not from an
  // earlier item or from above the first name line.
  bool has_own_selector = false;
};

class item_listener {
 public:
  virtual ~item_listener() = default;
  // What the listener adds to `findings` is kept, counted and sorted as the
  // check's own findings are.
  virtual void item_written(const written_item& item, finding_list& findings) = 0;
};

}  // namespace dirbake

#endif  // DIRBAKE_CHECK_ITEM_LISTENER_H
