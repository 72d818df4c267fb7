// The menu as the folder's trust rules let it be read: in one's own folder
// as it always was, elsewhere only a regular file that no link of another
// owner leads to, and never a FIFO or a device that could hold a run up.
#ifndef DIRBAKE_SITE_TRUST_MENU_FILE_H
#define DIRBAKE_SITE_TRUST_MENU_FILE_H

#include <string>

#include "io/folder_handle.h"
#include "site/trust/file_names.h"
#include "site/trust/trust_rules.h"

namespace dirbake {

struct opened_menu {
  descriptor file;
  // Its size as opened, where it is a regular file; -1 otherwise.
  long long size = -1;
  // Why it could not be opened, as errno says it.
  int error = 0;
  // Why it was left alone, where the rules refused it.
  std::string refusal;
};

// `listed`, where given, is what a listing of the folder just said.
opened_menu open_menu(const folder_handle& folder, const folder_trust& trust,
                      const listed_files* listed = nullptr);

// Whether the entry named "menu" of a folder, which is `entry`, is a menu,
// as every run and the watch count one: a folder, or a link to one, is no
// menu; a link to a file is one, as a run reads through it, and so is a
// link to nothing, which a run then reports. `target` is what a link leads
// to; it is not asked of any other entry.
bool is_menu(file_type entry, file_type target);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_TRUST_MENU_FILE_H
