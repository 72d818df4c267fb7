// The import of folders: each folder's gophermap read as its trust rules
// allow, a menu made beside it as a cache is made and never over a menu
// that is there, and one line for each folder.
#ifndef DIRBAKE_SITE_IMPORT_IMPORT_RUN_H
#define DIRBAKE_SITE_IMPORT_IMPORT_RUN_H

#include <string>
#include <vector>

#include "check/menu_check.h"

namespace dirbake {

struct import_request {
  std::vector<std::string> folders;
  bool recursive = false;
  // Say what would be imported, and write nothing.
  bool dry_run = false;
  // Write the one folder's menu to standard output, and nothing to disk.
  bool print = false;
  // The server's -h and -p.
  std::string host;
  std::string port = "70";
  // The server's top; each folder named is the top where none is given.
  std::string root;
  // The name of the users' own folders in their homes, as gophernicus's -u.
  std::string user_folders;
  // What a check of each new menu is read with: its report comes first.
  check_settings check;
};

// The exit status of the folder modes: 0 when every folder's gophermap was
// imported (or, with dry_run, could be), 1 otherwise, or when -r found no
// gophermap.
int run_import(const import_request& request);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_IMPORT_IMPORT_RUN_H
