// The checks of an item as it is written: its host, its type, its display
// string and its selector.
#ifndef DIRBAKE_CHECK_ITEM_CHECKS_H
#define DIRBAKE_CHECK_ITEM_CHECKS_H

#include "check/display_strings.h"
#include "check/finding_list.h"
#include "check/item_listener.h"
#include "menu_entries.h"

namespace dirbake {

// Where the item's type came from, for the text that names it.
struct type_origin {
  type_change how = type_change::emptied;
  long long line = 0;
};

// The path line that set the selector last.
struct selector_origin {
  // 0 before any path line.
  long long line = 0;
  // The line stood below a name line, in an item, rather than above the
  // first name line or after an information line, where it sets a default.
  bool given_in_an_item = false;
};

class item_checks {
 public:
  void check(const written_item& item, const type_origin& type, const selector_origin& selector,
             finding_list& findings);

 private:
  void check_display_string(const written_item& item, finding_list& findings);

  display_string_memory display_strings_;
};

}  // namespace dirbake

#endif  // DIRBAKE_CHECK_ITEM_CHECKS_H
