// The command line of the folder modes, the watch and the import: the
// options read into what each mode is asked to do, or the one complaint of
// a usage error. A run without any argument never comes here.
#ifndef DIRBAKE_COMMAND_LINE_H
#define DIRBAKE_COMMAND_LINE_H

#include <string>

#include "site/import/import_run.h"
#include "site/run/site_run.h"
#include "site/watch/watch_loop.h"

namespace dirbake {

enum class command_mode { site, watch, import, help, version, usage_error };

struct command {
  command_mode mode = command_mode::site;
  site_request site;
  import_request import;
  watch_settings watch;
  // With usage_error: what was wrong, quoting what was given.
  std::string complaint;
};

command read_command_line(int argc, char** argv);

}  // namespace dirbake

#endif  // DIRBAKE_COMMAND_LINE_H
