// dirbake: compiles the menu description "menu" in the current directory into
// the Gopher menu listing "cache" beside it.
//
// Both files are handled in binary; the DOS text layer is the scanner's, so
// the cache has the same bytes on every platform. The console is text, with
// the platform's own line breaks. The exit status is 0 in every case: the
// console message is what tells the outcome.

#include <sys/stat.h>

#include <cstdio>

#include "compiler_run.h"
#include "io/background_sink.h"
#include "io/background_source.h"
#include "io/file_streams.h"

namespace {

constexpr const char* menu_file_name = "menu";
constexpr const char* cache_file_name = "cache";

bool is_directory(std::FILE* file) {
  struct stat status;
  return fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode);
}

// Some systems open a directory for reading and fail only at the first read;
// such a menu is one that cannot be opened, so the cache stays untouched.
std::FILE* open_menu_file() {
  std::FILE* menu = std::fopen(menu_file_name, "rb");
  if (menu != nullptr && is_directory(menu)) {
    std::fclose(menu);
    return nullptr;
  }
  return menu;
}

// The menu is read and the cache written on further threads while the menu
// compiles; they are done when this returns, before the files are closed.
dirbake::run_outcome compile_files(std::FILE* menu, std::FILE* cache) {
  dirbake::file_source menu_file(menu);
  dirbake::background_source menu_source(menu_file);
  dirbake::file_sink cache_file(cache);
  dirbake::background_sink cache_sink(cache_file);
  return dirbake::compile_menu(menu_source, cache_sink);
}

void report_failure(const dirbake::run_outcome& outcome) {
  switch (outcome.result) {
    case dirbake::run_result::unrecognised_key: {
      const std::string_view key = outcome.unrecognised_key.view();
      std::printf("Fatal error on line %lld: %.*s?\n", outcome.line_number,
                  static_cast<int>(key.size()), key.data());
      break;
    }
    case dirbake::run_result::read_error:
      std::printf("Error reading menu file.");
      break;
    case dirbake::run_result::out_of_memory:
      std::printf("Not enough memory.");
      break;
    case dirbake::run_result::write_error:
    case dirbake::run_result::compiled:
      std::printf("Error writing cache file.");
      break;
  }
}

}  // namespace

int main() {
  std::printf("\nDIRBAKE - By the dirbake developers (dirbake-devel@example.org)\n");
  std::FILE* menu = open_menu_file();
  if (menu == nullptr) {
    std::printf("Error opening menu file.");
    return 0;
  }
  std::FILE* cache = std::fopen(cache_file_name, "wb");
  if (cache == nullptr) {
    std::fclose(menu);
    std::printf("Error opening cache file.");
    return 0;
  }
  dirbake::unbuffer(menu);
  dirbake::unbuffer(cache);
  const dirbake::run_outcome outcome = compile_files(menu, cache);
  const bool cache_closed = std::fclose(cache) == 0;
  std::fclose(menu);
  // The summary stands only for a cache that is complete on disk; any other
  // outcome leaves no cache behind, not even one from an earlier run.
  if (outcome.result == dirbake::run_result::compiled && cache_closed) {
    std::printf("Compiled %lld lines.\n", outcome.line_number);
    return 0;
  }
  std::remove(cache_file_name);
  report_failure(outcome);
  return 0;
}
