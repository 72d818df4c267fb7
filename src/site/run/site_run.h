// A run over the folders a user named: each of them, or with -r every
// folder below them that holds a menu, compiled or checked once each, on as
// many threads as asked, with the lines printed in the order the folders
// were found.
#ifndef DIRBAKE_SITE_RUN_SITE_RUN_H
#define DIRBAKE_SITE_RUN_SITE_RUN_H

#include <string>
#include <vector>

#include "check/menu_check.h"
#include "site/run/folder_preview.h"
#include "site/run/parallel_walk.h"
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
  // Compiled without a file written: each folder tells what a run would do.
  preview_kind preview = preview_kind::none;
};

// Whether the run follows the links of the site's menus.
bool follows_links(const site_request& request);

// The folders a run is named: each folder given, or else the server's top,
// or else, where neither is given nor every user's folder asked for, ".".
std::vector<std::string> named_folders(const site_request& request);

// The exit status of the folder modes: 0 when every menu compiled (or,
// checked, none has an error), 1 when any failed, or when -r found no menu
// at all, or the top named as the root cannot be opened.
int run_site(const site_request& request);

// The banner every compile prints first.
void print_banner();

// What a run does to each folder, as `request` asks: compiled, with its
// warnings unless quiet, or checked. `request` must outlive what is
// returned.
job_work work_for(const site_request& request);
// Prints a folder's lines at once.
void print_report(const job_report& report);
// The line of a folder left alone, as one reached by a way the owner rule
// refuses: `refusal` says how.
std::string refused_folder_line(const site_request& request, const std::string& path,
                                const std::string& refusal);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_SITE_RUN_H
