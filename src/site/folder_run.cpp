#include "site/folder_run.h"

#include <cstdio>
#include <string_view>

#include "compiler_run.h"
#include "io/background_sink.h"
#include "io/background_source.h"
#include "io/cache_file.h"
#include "io/file_streams.h"

namespace dirbake {

namespace {

// The menu is read and the cache written on further threads while the menu
// compiles; they are done when this returns, before the files are closed.
run_outcome compile_files(std::FILE* menu, std::FILE* cache) {
  unbuffer(menu);
  unbuffer(cache);
  file_source menu_file(menu);
  background_source menu_source(menu_file);
  file_sink cache_file(cache);
  background_sink cache_sink(cache_file);
  return compile_menu(menu_source, cache_sink);
}

std::string failure_message(const run_outcome& outcome) {
  switch (outcome.result) {
    case run_result::unrecognised_key: {
      const std::string_view key = outcome.unrecognised_key.view();
      return "Fatal error on line " + std::to_string(outcome.line_number) + ": " +
             std::string(key) + "?\n";
    }
    case run_result::read_error:
      return "Error reading menu file.";
    case run_result::out_of_memory:
      return "Not enough memory.";
    case run_result::write_error:
    case run_result::compiled:
      break;
  }
  return "Error writing cache file.";
}

}  // namespace

std::string with_separator(const std::string& folder) {
  if (folder.empty() || folder.back() == '/') {
    return folder;
  }
#if defined(_WIN32)
  if (folder.back() == '\\' || folder.back() == ':') {
    return folder;
  }
#endif
  return folder + "/";
}

folder_outcome compile_folder(const std::string& folder) {
  std::FILE* menu = open_menu_file(folder + "menu");
  if (menu == nullptr) {
    return {false, "Error opening menu file."};
  }
  cache_file cache(folder);
  if (!cache.open()) {
    std::fclose(menu);
    return {false, "Error opening cache file."};
  }
  const run_outcome outcome = compile_files(menu, cache.stream());
  // The summary stands only for a cache that is complete on disk; any other
  // outcome leaves no cache behind, not even one from an earlier run.
  const bool committed = outcome.result == run_result::compiled && cache.commit();
  std::fclose(menu);
  if (committed) {
    return {true, "Compiled " + std::to_string(outcome.line_number) + " lines.\n"};
  }
  cache.abandon();
  return {false, failure_message(outcome)};
}

}  // namespace dirbake
