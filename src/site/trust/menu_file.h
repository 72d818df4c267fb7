// The menu as the folder's trust rules let it be read: in one's own folder
// as it always was, elsewhere only a regular file that no link of another
// owner leads to, and never a FIFO or a device that could hold a run up.
#ifndef DIRBAKE_SITE_TRUST_MENU_FILE_H
#define DIRBAKE_SITE_TRUST_MENU_FILE_H

#include <string>

#include "io/folder_handle.h"
#include "site/trust/trust_rules.h"

namespace dirbake {

struct opened_menu {
  descriptor file;
  // Why it could not be opened, as errno says it.
  int error = 0;
  // Why it was left alone, where the rules refused it.
  std::string refusal;
};

opened_menu open_menu(const folder_handle& folder, const folder_trust& trust);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_TRUST_MENU_FILE_H
