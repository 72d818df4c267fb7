/*
 * Previews the first folder named, with standard output as the sink for its listing, and gathers
 * what is to be said about it in one string for standard error. A folder refused or not opened
 * never reaches the preview.
 */
#include "site/run/printed_listing.h"

#include <cstdio>
#include <new>
#include <string>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "io/file_streams.h"
#include "messages.h"
#include "site/run/folder_jobs.h"
#include "site/run/folder_preview.h"
#include "site/trust/trust_lookup.h"

namespace dirbake {

int print_listing(const site_request& request) {
  const std::string path = named_folders(request).front();
  named_folder named = open_named(path);
  std::string lines;
  // Stays false unless a preview passes, so a refusal, a failed open and running out of memory all
  // exit with 1.
  bool passed = false;
  if (!named.refusal().empty()) {
    lines = refused_line(request, path, named);
  } else if (!named.folder.is_open()) {
    lines = folder_line(path, menu_not_opened_message);
  } else {
#if defined(_WIN32)
    // In text mode each newline would go out as a carriage return and a newline.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    // The sink writes to the descriptor itself, past stdio's buffer, so what is buffered must go
    // out first.
    std::fflush(stdout);
    file_sink standard_output(fileno(stdout));
    preview_settings settings;
    settings.warnings = !request.quiet;
    settings.explain_failure = true;
    settings.check = request.check;
    settings.shown_path = path;
    settings.listing = &standard_output;
    try {
      const preview_outcome outcome =
          preview_folder(named.folder, trust_of(named.folder, false), settings);
      passed = outcome.passed;
      // Quiet silences only a success; a failure still gives its line.
      if (!passed || !request.quiet) {
        lines = finding_lines(path, outcome.warnings) + folder_line(path, outcome.message);
      }
    } catch (const std::bad_alloc&) {
      lines = folder_line(path, out_of_memory_message);
    }
  }
  std::fputs(lines.c_str(), stderr);
  return passed ? 0 : 1;
}

}  // namespace dirbake
