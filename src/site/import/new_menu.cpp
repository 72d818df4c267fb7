// A new menu written beside the gophermap and linked to its name, which
// fails where the name is taken, so that no menu is ever replaced.
#include "site/import/new_menu.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "io/file_streams.h"
#include "io/temporary_files.h"
#include "site/trust/file_names.h"

namespace dirbake {

namespace {

enum class placing { done, name_taken, failed };

// Renames the new file to `name` unless a file of that name is there: a
// link made to it fails where the name is taken, where the system has
// links; elsewhere a rename does.
placing put_beside(temporary_file& file, const folder_handle& folder, const std::string& name) {
#if defined(_WIN32)
  // Windows renames nothing over a file that is there.
  if (std::rename((folder.path() + file.name()).c_str(), (folder.path() + name).c_str()) == 0) {
    file.discard();
    return placing::done;
  }
  return folder.look(name).exists() ? placing::name_taken : placing::failed;
#else
  const int at = folder.system_descriptor();
  if (linkat(at, file.name().c_str(), at, name.c_str(), 0) == 0) {
    file.discard();
    return placing::done;
  }
  if (errno == EEXIST) {
    return placing::name_taken;
  }
  // A file system without hard links: the name is looked at, then taken.
  if (folder.look(name).exists()) {
    return placing::name_taken;
  }
  return file.put_in_place(name) ? placing::done : placing::failed;
#endif
}

}  // namespace

// The new file is given its mode and, in someone else's folder, its owner
// before a byte is written, and put in place once complete.
std::string write_menu(const folder_handle& folder, const folder_trust& trust,
                       const std::string& menu) {
  temporary_file file(folder, new_menu_prefix);
  if (!file.is_open()) {
    return "Error writing menu file.";
  }
  const cache_attributes attributes = new_cache_attributes(trust, nullptr, new_file_mode());
  if (trust.someone_elses() && !change_owner(file.file(), attributes.owner, attributes.group)) {
    return std::string(
               "Error writing menu file. (the new menu cannot be given to the folder's "
               "owner (") +
           std::strerror(errno) + "))";
  }
  file_sink sink(file.file().number());
  if (!change_mode(file.file(), attributes.mode) || !sink.write_bytes(menu.data(), menu.size()) ||
      !sink.finish_writing() || !file.file().close_checked()) {
    return "Error writing menu file.";
  }
  switch (put_beside(file, folder, menu_file_name)) {
    case placing::done:
      return "";
    case placing::name_taken:
      return "Not imported: a menu is already there.";
    case placing::failed:
      break;
  }
  return "Error writing menu file.";
}

void print_menu(const std::string& menu) {
#if defined(_WIN32)
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::fwrite(menu.data(), 1, menu.size(), stdout);
  std::fflush(stdout);
}

}  // namespace dirbake
