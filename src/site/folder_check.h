// One folder's check: its menu's findings, one line each in the form that
// editors and annotators of build logs read, then a line for the folder.
#ifndef DIRBAKE_SITE_FOLDER_CHECK_H
#define DIRBAKE_SITE_FOLDER_CHECK_H

#include <string>

#include "io/folder_handle.h"
#include "site/trust_rules.h"

namespace dirbake {

struct check_outcome {
  // A compile of the menu would not fail.
  bool passed = false;
  // Every line the check prints for the folder, each ending in a line break.
  std::string lines;
};

// Checks the menu of `folder`, named `path` in the lines, as the folder's
// trust rules let it be read. Writes, renames and deletes no file.
check_outcome check_folder(const folder_handle& folder, const std::string& path,
                           const folder_trust& trust);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_FOLDER_CHECK_H
