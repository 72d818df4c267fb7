// The floor for a re-run over a site whose caches are all up to date, on one
// thread: for every folder below each DIR that holds a menu, in the order
// `dirbake -r` takes them, it opens the folder from its parent's
// descriptor, takes flock's lock on it, reads the menu and the cache whole
// and compares them (a stand-in for the compile, which it does not do), and
// lists the folder's entries. It writes nothing, prints nothing, and exits
// with 1 on the first error.
//
//   site_unchanged_floor DIR...
//
// Plain C calls only, as in site_copy_floor: openat with O_DIRECTORY and
// O_NOFOLLOW for each folder, so that links to folders are not followed,
// fdopendir and readdir for its entries (the entry's type comes with its
// name), each folder's subfolders sorted by name and taken after the folder
// itself.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Larger than any menu or cache of a generated site, so that one read takes
// each.
char menu_bytes[1 << 16];
char cache_bytes[1 << 16];

bool fail(const char* what) {
  std::fprintf(stderr, "site_unchanged_floor: %s: %s\n", what, std::strerror(errno));
  return false;
}

long read_whole(int folder, const char* name, char* buffer, size_t room) {
  const int file = openat(folder, name, O_RDONLY | O_NOFOLLOW);
  if (file < 0) {
    return -1;
  }
  const long got = static_cast<long>(read(file, buffer, room));
  close(file);
  return got;
}

// The menu and the cache read and set side by side, as a compare of an
// unchanged cache reads both.
bool compare_menu_and_cache(int folder) {
  const long menu = read_whole(folder, "menu", menu_bytes, sizeof menu_bytes);
  if (menu < 0) {
    return fail("menu");
  }
  const long cache = read_whole(folder, "cache", cache_bytes, sizeof cache_bytes);
  if (cache < 0) {
    return fail("cache");
  }
  const long shorter = menu < cache ? menu : cache;
  // Kept, so that the compare is made.
  static volatile int differs;
  differs = differs + std::memcmp(menu_bytes, cache_bytes, static_cast<size_t>(shorter));
  return true;
}

int compare_names(const void* left, const void* right) {
  return std::strcmp(*static_cast<char* const*>(left), *static_cast<char* const*>(right));
}

bool is_folder(int folder, const dirent* entry) {
  if (entry->d_type != DT_UNKNOWN) {
    return entry->d_type == DT_DIR;
  }
  struct stat status;
  return fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(status.st_mode);
}

// `folder` is an open descriptor of the folder, which this takes over.
bool walk_tree(int folder) {
  if (flock(folder, LOCK_EX) != 0) {
    close(folder);
    return fail("flock");
  }
  DIR* entries = fdopendir(folder);
  if (entries == nullptr) {
    close(folder);
    return fail("fdopendir");
  }
  char** subfolders = nullptr;
  size_t count = 0;
  size_t room = 0;
  bool holds_menu = false;
  while (const dirent* entry = readdir(entries)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
      continue;
    }
    if (is_folder(folder, entry)) {
      if (count == room) {
        room = room == 0 ? 32 : room * 2;
        subfolders = static_cast<char**>(std::realloc(subfolders, room * sizeof *subfolders));
      }
      subfolders[count++] = strdup(entry->d_name);
    } else if (std::strcmp(entry->d_name, "menu") == 0) {
      holds_menu = true;
    }
  }
  bool walked = !holds_menu || compare_menu_and_cache(folder);
  if (count > 1) {
    std::qsort(subfolders, count, sizeof *subfolders, compare_names);
  }
  for (size_t index = 0; index < count; ++index) {
    if (walked) {
      const int below = openat(folder, subfolders[index], O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      walked = below >= 0 ? walk_tree(below) : fail(subfolders[index]);
    }
    std::free(subfolders[index]);
  }
  std::free(subfolders);
  closedir(entries);
  return walked;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: site_unchanged_floor DIR...\n");
    return 2;
  }
  for (int index = 1; index < argc; ++index) {
    const int top = open(argv[index], O_RDONLY | O_DIRECTORY);
    if (top < 0 || !walk_tree(top)) {
      return 1;
    }
  }
  return 0;
}
