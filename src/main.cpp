// dirbake: compiles the menu description "menu" of a Gopher site's folder
// into the menu listing "cache" beside it.
//
// Run without arguments, it compiles the current folder and says how it
// went in one message, with exit status 0 whatever happened, as scripts and
// sites have long relied on. Folders named on the command line, or found
// below them with -r, each get a line of their own, and the exit status
// tells whether every menu compiled. With -c their menus are checked
// instead, and no file is written.

#include <cstdio>
#include <new>
#include <string>

#include "check/shown_text.h"
#include "command_line.h"
#include "io/folder_handle.h"
#include "io/memory_reserve.h"
#include "io/temporary_files.h"
#include "messages.h"
#include "site/import/import_run.h"
#include "site/run/folder_run.h"
#include "site/run/site_run.h"
#include "site/trust/trust_lookup.h"
#include "site/watch/watch_loop.h"
#include "usage_text.h"

namespace {

constexpr int usage_error = 2;

// The frozen form: the banner, one message with no line break where it has
// none, status 0.
int run_plain() {
  dirbake::print_banner();
  const dirbake::folder_handle here = dirbake::folder_handle::open_named("");
  if (!here.is_open()) {
    std::fputs(dirbake::menu_not_opened_message, stdout);
    return 0;
  }
  dirbake::compile_settings settings;
  settings.on_failure = dirbake::failure_rule::no_cache;
  settings.wait_for_lock = true;
  try {
    const dirbake::folder_outcome outcome =
        dirbake::compile_folder(here, dirbake::trust_of(here, false), settings);
    std::printf("%s", outcome.message.c_str());
  } catch (const std::bad_alloc&) {
    // The files were let go on the way here: the old cache as it was, and
    // no temporary file.
    std::fputs(dirbake::out_of_memory_message, stdout);
  }
  return 0;
}

// One line and a pointer to the help, as GNU tools do: a typo is seen at
// once, not above a page of usage. The complaint quotes what was given,
// shown with its control bytes escaped.
int refuse_usage(const std::string& complaint) {
  std::fprintf(stderr, "dirbake: %s\nTry 'dirbake --help' for more information.\n",
               dirbake::with_controls_escaped(complaint).c_str());
  return usage_error;
}

int run(const dirbake::command& given) {
  switch (given.mode) {
    case dirbake::command_mode::help:
      std::fputs(dirbake::usage_text, stdout);
      return 0;
    case dirbake::command_mode::version:
      std::printf("dirbake %s\n", DIRBAKE_VERSION);
      return 0;
    case dirbake::command_mode::usage_error:
      return refuse_usage(given.complaint);
    case dirbake::command_mode::import:
      return dirbake::run_import(given.import);
    case dirbake::command_mode::watch:
      // A service is stopped with SIGTERM, and that is how a watch ends well.
      dirbake::remove_temporary_files_on_signals(dirbake::termination::with_success);
      return dirbake::watch_site(given.site, given.watch);
    case dirbake::command_mode::site:
      break;
  }
  return dirbake::run_site(given.site);
}

}  // namespace

int main(int argc, char** argv) {
  // Like a program the system cannot load, this one does nothing at all.
  if (!dirbake::hold_memory_in_reserve()) {
    std::fputs("dirbake: not enough memory to start\n", stderr);
    return 1;
  }
  // Asked before any thread starts: reading the umask sets it for a moment.
  dirbake::new_file_mode();
  dirbake::remove_temporary_files_on_signals();
  if (argc <= 1) {
    return run_plain();
  }
  try {
    return run(dirbake::read_command_line(argc, argv));
  } catch (const std::bad_alloc&) {
    std::printf("%s\n", dirbake::out_of_memory_message);
    return 1;
  }
}
