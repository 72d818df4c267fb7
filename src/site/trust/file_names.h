// The names of the files dirbake reads and writes in a folder: the menu,
// the cache compiled from it, the new cache made beside the old one, the
// gophermap a menu is imported from and a server reads in a folder.
#ifndef DIRBAKE_SITE_TRUST_FILE_NAMES_H
#define DIRBAKE_SITE_TRUST_FILE_NAMES_H

namespace dirbake {

constexpr const char* menu_file_name = "menu";
constexpr const char* cache_file_name = "cache";
// A leading dot keeps the file out of a server's listing of the folder.
constexpr const char* new_cache_prefix = ".cache-";
constexpr const char* gophermap_file_name = "gophermap";
constexpr const char* new_menu_prefix = ".menu-";

}  // namespace dirbake

#endif  // DIRBAKE_SITE_TRUST_FILE_NAMES_H
