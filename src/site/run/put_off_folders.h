// The folders another run held, tried again once every other folder is
// done, for at most the lock wait in all, and skipped after it.
#ifndef DIRBAKE_SITE_RUN_PUT_OFF_FOLDERS_H
#define DIRBAKE_SITE_RUN_PUT_OFF_FOLDERS_H

#include <vector>

#include "site/run/parallel_walk.h"
#include "site/run/site_request.h"

namespace dirbake {

// Each is tried without waiting, with short pauses between the tries:
// however many are held, the run waits once, and no other folder's line
// waits for them. Each prints its line once it is compiled; those still
// held at the end are skipped, their lines last. Returns whether every
// one compiled.
bool compile_put_off_folders(std::vector<put_off_job> put_off, const site_request& request);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_PUT_OFF_FOLDERS_H
