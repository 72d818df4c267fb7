// The names of the files dirbake reads and writes in a folder: the menu,
// the cache compiled from it, the new cache made beside the old one, the
// gophermap a menu is imported from and a server reads in a folder; and
// what a listing of the folder said of them.
#ifndef DIRBAKE_SITE_TRUST_FILE_NAMES_H
#define DIRBAKE_SITE_TRUST_FILE_NAMES_H

#include "io/folder_handle.h"

namespace dirbake {

constexpr const char* menu_file_name = "menu";
constexpr const char* cache_file_name = "cache";
// A leading dot keeps the file out of a server's listing of the folder.
constexpr const char* new_cache_prefix = ".cache-";
constexpr const char* gophermap_file_name = "gophermap";
constexpr const char* new_menu_prefix = ".menu-";

// What a folder's listing, just made, said of the menu and the cache: what
// each is, `absent` where there is none, so that a file the listing showed
// regular is opened at once, and judged on what was opened, rather than
// looked at by name first. Only a hint: what was opened decides.
struct listed_files {
  file_type menu = file_type::absent;
  file_type cache = file_type::absent;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_TRUST_FILE_NAMES_H
