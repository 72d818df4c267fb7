// The floor for compiling a whole site on one thread: for every folder below
// each DIR that holds a menu, in the order `dirbake -r` takes them, it reads
// the menu, writes its bytes beside it as a new file and renames that over
// "cache", as dirbake's safe replacement of the cache does, one folder
// after another. It compiles nothing, prints nothing and exits with 1 on
// the first error.
//
//   site_copy_floor DIR...
//
// Plain C calls only, so that it costs no more than the work itself: the
// folders are listed with opendir and readdir (the entry's type comes with
// its name, so most need no lstat), each folder's subfolders sorted by name
// and taken after the folder itself. Symbolic links to folders are not
// followed, as with `dirbake -r`.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Larger than any menu of a generated site, so that one read takes it.
char buffer[1 << 16];

bool fail(const char* path) {
  std::fprintf(stderr, "site_copy_floor: %s: %s\n", path, std::strerror(errno));
  return false;
}

bool copy_menu_to_cache(const char* folder) {
  char menu[4096];
  char temporary[4096];
  char cache[4096];
  std::snprintf(menu, sizeof menu, "%s/menu", folder);
  // A fixed name for the new file: mkstemp's search for a free one is
  // dirbake's own cost, not the work's.
  std::snprintf(temporary, sizeof temporary, "%s/.cache-floor", folder);
  std::snprintf(cache, sizeof cache, "%s/cache", folder);
  const int from = open(menu, O_RDONLY);
  if (from < 0) {
    return fail(menu);
  }
  const int to = open(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (to < 0) {
    close(from);
    return fail(temporary);
  }
  ssize_t read_bytes;
  while ((read_bytes = read(from, buffer, sizeof buffer)) > 0) {
    if (write(to, buffer, static_cast<size_t>(read_bytes)) != read_bytes) {
      close(from);
      close(to);
      return fail(temporary);
    }
  }
  close(from);
  if (read_bytes < 0) {
    close(to);
    return fail(menu);
  }
  if (close(to) != 0) {
    return fail(temporary);
  }
  if (rename(temporary, cache) != 0) {
    return fail(cache);
  }
  return true;
}

int compare_names(const void* left, const void* right) {
  return std::strcmp(*static_cast<char* const*>(left), *static_cast<char* const*>(right));
}

bool is_folder(const char* folder, const dirent* entry) {
  if (entry->d_type != DT_UNKNOWN) {
    return entry->d_type == DT_DIR;
  }
  char path[4096];
  std::snprintf(path, sizeof path, "%s/%s", folder, entry->d_name);
  struct stat status;
  return lstat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

// As for `dirbake -r`, a "menu" that is a folder, or a link to one, is none.
bool is_menu(const char* folder, const dirent* entry) {
  if (std::strcmp(entry->d_name, "menu") != 0 || is_folder(folder, entry)) {
    return false;
  }
  char path[4096];
  std::snprintf(path, sizeof path, "%s/menu", folder);
  struct stat status;
  return entry->d_type != DT_LNK || (stat(path, &status) == 0 && !S_ISDIR(status.st_mode));
}

bool copy_tree(const char* folder) {
  DIR* entries = opendir(folder);
  if (entries == nullptr) {
    return fail(folder);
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
    } else if (is_menu(folder, entry)) {
      holds_menu = true;
    }
  }
  closedir(entries);
  bool copied = !holds_menu || copy_menu_to_cache(folder);
  if (count > 1) {
    std::qsort(subfolders, count, sizeof *subfolders, compare_names);
  }
  for (size_t index = 0; index < count; ++index) {
    if (copied) {
      char path[4096];
      std::snprintf(path, sizeof path, "%s/%s", folder, subfolders[index]);
      copied = copy_tree(path);
    }
    std::free(subfolders[index]);
  }
  std::free(subfolders);
  return copied;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: site_copy_floor DIR...\n");
    return 2;
  }
  for (int index = 1; index < argc; ++index) {
    if (!copy_tree(argv[index])) {
      return 1;
    }
  }
  return 0;
}
