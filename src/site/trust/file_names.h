// The names of the files dirbake reads and writes in a folder: the menu,
// the cache compiled from it, and the new cache made beside the old one;
// and the gophermap a server reads in a folder, which dirbake only looks at.
#ifndef DIRBAKE_SITE_TRUST_FILE_NAMES_H
#define DIRBAKE_SITE_TRUST_FILE_NAMES_H

namespace dirbake {

constexpr const char* menu_file_name = "menu";
constexpr const char* cache_file_name = "cache";
// A leading dot keeps the file out of a server's listing of the folder.
constexpr const char* new_cache_prefix = ".cache-";
constexpr const char* gophermap_file_name = "gophermap";

}  // namespace dirbake

#endif  // DIRBAKE_SITE_TRUST_FILE_NAMES_H
