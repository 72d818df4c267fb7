// One folder's run: its "menu" compiled into its "cache", and the one
// message that tells how it went.
#ifndef DIRBAKE_SITE_FOLDER_RUN_H
#define DIRBAKE_SITE_FOLDER_RUN_H

#include <string>

namespace dirbake {

struct folder_outcome {
  bool compiled = false;
  // As the console shows it, with its line break where it has one.
  std::string message;
};

// `folder` is the folder's path with its separator, or empty for the
// current folder. A menu that cannot be opened leaves the cache as it was;
// any other failure leaves no cache.
folder_outcome compile_folder(const std::string& folder);

// The folder's path as `compile_folder` takes it.
std::string with_separator(const std::string& folder);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_FOLDER_RUN_H
