// What a folder's compile says of how it went, made once for the compile
// and for its preview, so that a preview tells a failure as the run would.
#ifndef DIRBAKE_SITE_RUN_FOLDER_LINES_H
#define DIRBAKE_SITE_RUN_FOLDER_LINES_H

#include <string>

#include "compiler_run.h"

namespace dirbake {

// The message of a compile that did not complete, as a run without
// arguments prints it: a fatal error ends in a line break, the others in
// none.
std::string failure_message(const run_outcome& outcome);

// `message` with `note` after it in brackets, before its own line break
// where it has one.
std::string with_note(std::string message, const std::string& note);

// `message`, with why the menu or the cache was left alone where the rules
// refused it.
std::string left_alone(const char* message, const std::string& refusal);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_FOLDER_LINES_H
