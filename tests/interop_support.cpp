/*
 * Probes the file system for programs in PATH order, without a shell, and splits replies at CR LF
 * pairs alone, so a bare LF stays inside its line.
 */
#include "interop_support.h"

#include <unistd.h>

#include <sstream>

namespace dirbake::testing {

std::string installed_program(const std::string& name) {
  std::vector<std::string> candidates;
  std::istringstream path(environment("PATH", ""));
  for (std::string folder; std::getline(path, folder, ':');) {
    if (!folder.empty()) {
      candidates.push_back(folder + "/" + name);
    }
  }
  // Tried last, so a copy on PATH wins.
  candidates.push_back("/usr/sbin/" + name);
  for (const std::string& candidate : candidates) {
    if (access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Text ending in CR LF leaves start at its size, so no empty last line is added.
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace dirbake::testing
