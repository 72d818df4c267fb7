// What a user asks of a run over folders: which folders, what to do with
// each, and how the site around them is seen.
#ifndef DIRBAKE_SITE_RUN_SITE_REQUEST_H
#define DIRBAKE_SITE_RUN_SITE_REQUEST_H

#include <chrono>
#include <string>
#include <vector>

#include "check/menu_check.h"
#include "site/run/folder_preview.h"
#include "site/trust/user_folders.h"

namespace dirbake {

enum class site_action { compile, check };

struct site_request {
  site_action action = site_action::compile;
  bool recursive = false;
  // Only failures and errors are printed, and no banner.
  bool quiet = false;
  unsigned jobs = 1;
  std::vector<std::string> folders;
  // The server's top: worked on where no folder is named, and, checked
  // with -r, where the links of the site are followed from; without it,
  // each folder named is the top of its own site.
  std::string root;
  // The server publishes each account's HOME/NAME as /~USER/, by this
  // rule, where `maps_user_folders` says so.
  user_folder_rule user_folders;
  bool maps_user_folders = false;
  // Every user's folder that the server serves is worked on too.
  bool every_user = false;
  // Host names that mean this machine, besides the ones it always knows;
  // the first is the site's public name.
  std::vector<std::string> hosts;
  // Checked with -r, each link not followed is told of, and why.
  bool verbose = false;
  // How the checker judges a menu, checked or compiled with its warnings.
  check_settings check;
  // How long in all the folders another run holds are tried again, once
  // every other folder is done, before they are skipped.
  std::chrono::seconds lock_wait{10};
  // Compiled without a file written: each folder tells what a run would do.
  preview_kind preview = preview_kind::none;
};

// Whether the run follows the links of the site's menus.
bool follows_links(const site_request& request);

// The folders a run is named: each folder given, or else the server's top,
// or else, where neither is given nor every user's folder asked for, ".".
std::vector<std::string> named_folders(const site_request& request);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_SITE_REQUEST_H
