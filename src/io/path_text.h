// Paths as text, for the lines a run prints: a folder's path as a user gave
// it, joined to the names below it. No file is reached by these paths.
#ifndef DIRBAKE_IO_PATH_TEXT_H
#define DIRBAKE_IO_PATH_TEXT_H

#include <string>
#include <string_view>

namespace dirbake {

// The folder's path joined to a name below it.
std::string joined_path(const std::string& folder, const std::string& name);
// The same, in place: a path built name by name costs as much as its text,
// however deep it goes.
void append_path_name(std::string& path, std::string_view name);

}  // namespace dirbake

#endif  // DIRBAKE_IO_PATH_TEXT_H
