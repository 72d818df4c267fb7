// One folder's check: its menu's findings, one line each in the form that
// editors and annotators of build logs read, then a line for the folder.
#ifndef DIRBAKE_SITE_RUN_FOLDER_CHECK_H
#define DIRBAKE_SITE_RUN_FOLDER_CHECK_H

#include <string>
#include <vector>

#include "check/check_report.h"
#include "check/finding.h"
#include "check/item_listener.h"
#include "check/menu_check.h"
#include "io/folder_handle.h"
#include "site/run/gophermap_setup.h"
#include "site/trust/trust_rules.h"

namespace dirbake {

struct check_outcome {
  // A compile of the menu would not fail, nor do its links lead nowhere.
  bool passed = false;
  // The menu could be opened, so its items were all heard of.
  bool menu_read = false;
  // Every line the check prints for the folder, each ending in a line break.
  std::string lines;
};

// One finding as editors and annotators read it: the menu's path as it is to
// be shown, the line where there is one, the level and the text.
std::string finding_line(const std::string& shown_menu_path, const finding& found);

// Checks the open menu from where it stands, as `settings` ask, writing
// nothing.
check_report check_open_menu(const descriptor& menu, const check_settings& settings,
                             item_listener* listener = nullptr);

// Checks the menu of `folder`, named `path` in the lines, as the folder's
// trust rules let it be read and as `settings` ask, telling `listener`, where there is one, of
// each item. What was found of the folder's other files, `beside`, comes
// first and is counted with the rest. Writes, renames and deletes no file.
check_outcome check_folder(const folder_handle& folder, const std::string& path,
                           const folder_trust& trust, const check_settings& settings,
                           const std::vector<file_finding>& beside,
                           item_listener* listener = nullptr);

// The same before the lines are made, for a run that names the folder only
// when it prints them: what they are to say.
struct checked_folder {
  bool passed = false;
  bool menu_read = false;
  // What was found of the folder's other files, printed first.
  std::vector<file_finding> beside;
  // The menu's, in the order they are printed.
  std::vector<finding> findings;
  // What the folder's own line says of them all, as "2 errors".
  std::string summary;
};

checked_folder check_folder_findings(const folder_handle& folder, const folder_trust& trust,
                                     const check_settings& settings,
                                     std::vector<file_finding> beside,
                                     item_listener* listener = nullptr);
// The folder's lines, for the folder shown as `path`: the findings of its
// files and its menu, then its own line.
std::string checked_folder_lines(const std::string& path, const checked_folder& checked);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_FOLDER_CHECK_H
