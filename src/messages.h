// The compiler's messages and its banner, each text written once. A run
// without arguments prints them as they always were, some with no line
// break of their own; the folder modes print each after a folder's path.
#ifndef DIRBAKE_MESSAGES_H
#define DIRBAKE_MESSAGES_H

#include <string>
#include <string_view>

namespace dirbake {

// Printed before anything else by every run that compiles.
constexpr const char* banner_text =
    "\nDIRBAKE - By the dirbake developers (dirbake-devel@example.org)\n";

constexpr const char* menu_not_opened_message = "Error opening menu file.";
constexpr const char* cache_not_opened_message = "Error opening cache file.";
constexpr const char* menu_not_read_message = "Error reading menu file.";
constexpr const char* cache_not_written_message = "Error writing cache file.";
constexpr const char* out_of_memory_message = "Not enough memory.";
// With -r only.
constexpr const char* folder_not_opened_message = "Error opening folder.";
constexpr const char* no_menu_found_message = "No menu found.";
// A folder whose lock another run held for as long as the run waited.
constexpr const char* held_folder_message = "skipped: another run holds this folder";

// `lines` counts every line of the menu, comments and blank lines included.
inline std::string compiled_message(long long lines) {
  return "Compiled " + std::to_string(lines) + " lines.\n";
}

// `shown_key` is the key as it may be printed, its control bytes escaped.
inline std::string fatal_error_message(long long line, std::string_view shown_key) {
  return "Fatal error on line " + std::to_string(line) + ": " + std::string(shown_key) + "?\n";
}

}  // namespace dirbake

#endif  // DIRBAKE_MESSAGES_H
