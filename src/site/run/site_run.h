// A run over the folders a user named: each of them, or with -r every
// folder below them that holds a menu, compiled or checked once each, on as
// many threads as asked, with the lines printed in the order the folders
// were found.
#ifndef DIRBAKE_SITE_RUN_SITE_RUN_H
#define DIRBAKE_SITE_RUN_SITE_RUN_H

#include <string>
#include <vector>

#include "site/run/folder_jobs.h"
#include "site/run/parallel_walk.h"
#include "site/run/site_request.h"

namespace dirbake {

// The exit status of the folder modes: 0 when every menu compiled (or,
// checked, none has an error), 1 when any failed, or when -r found no menu
// at all, or the top named as the root cannot be opened. Where `put_off` is
// given, the folders another run held are handed back there, as a watch
// tries them again itself, rather than waited for.
int run_site(const site_request& request, std::vector<put_off_job>* put_off = nullptr);

// The banner every compile prints first.
void print_banner();

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_SITE_RUN_H
