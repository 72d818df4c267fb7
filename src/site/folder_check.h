// One folder's check: its menu's findings, one line each in the form that
// editors and annotators of build logs read, then a line for the folder.
#ifndef DIRBAKE_SITE_FOLDER_CHECK_H
#define DIRBAKE_SITE_FOLDER_CHECK_H

#include <string>

namespace dirbake {

// Prints what the check of `folder`'s menu finds, with `folder` as given;
// returns false when a compile would fail. Writes, renames and deletes no
// file.
bool check_folder(const std::string& folder);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_FOLDER_CHECK_H
