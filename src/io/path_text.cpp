// A folder's path joined to a name, with the separators each system reads.
#include "io/path_text.h"

namespace dirbake {

std::string joined_path(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') {
    return folder + name;
  }
#if defined(_WIN32)
  if (folder.back() == '\\' || folder.back() == ':') {
    return folder + name;
  }
#endif
  return folder + "/" + name;
}

void append_path_name(std::string& path, std::string_view name) {
  bool needs_separator = !path.empty() && path.back() != '/';
#if defined(_WIN32)
  needs_separator = needs_separator && path.back() != '\\' && path.back() != ':';
#endif
  if (needs_separator) {
    path += '/';
  }
  path += name;
}

}  // namespace dirbake
