// The bound on an import's findings, and the lines that sum up the rest.
#include "site/import/import_report.h"

#include <algorithm>
#include <utility>

namespace dirbake {

namespace {

// Counts each finding under its note, keeps the text of the first few, and turns both into warning
// lines. The tallies hold the full counts, so totals and the summing-up lines stay right whatever
// was kept. Findings name their map by its position in the list given when printing; that list
// must not be empty, as its first path also stands in for a position beyond it.
std::string place(const std::vector<std::string>& shown_files, std::size_t file, long long line) {
  const std::string& path = file < shown_files.size() ? shown_files[file] : shown_files.front();
  return line > 0 ? path + ":" + std::to_string(line) : path;
}

}  // namespace

void import_report::add(std::size_t file, long long line, import_note note, std::string text) {
  tally& counted = tallies_[index(note)];
  ++counted.found;
  if (counted.found > kept_per_note) {
    return;
  }
  // Recorded only for a kept finding, so the summing-up line points at a place whose own warning
  // is also printed.
  counted.last_file = file;
  counted.last_line = line;
  kept_.push_back({file, line, note, std::move(text)});
}

std::size_t import_report::total() const {
  std::size_t all = 0;
  for (const tally& counted : tallies_) {
    all += counted.found;
  }
  return all;
}

void import_report::sort_by_line() {
  // Stable, so findings on the same line keep the order they were made in.
  std::stable_sort(
      kept_.begin(), kept_.end(), [](const import_finding& left, const import_finding& right) {
        return left.file != right.file ? left.file < right.file : left.line < right.line;
      });
}

bool import_report::names(std::size_t file, long long line) const {
  // Matches map and line whatever the note, and sees only kept findings: one that was merely
  // counted does not make this true.
  for (const import_finding& found : kept_) {
    if (found.file == file && found.line == line) {
      return true;
    }
  }
  return false;
}

std::string import_report::lines(const std::vector<std::string>& shown_files) const {
  std::string lines;
  for (const import_finding& found : kept_) {
    lines += place(shown_files, found.file, found.line) + ": warning: " + found.text + "\n";
  }
  for (const tally& counted : tallies_) {
    if (counted.found <= kept_per_note) {
      continue;
    }
    // With 23 found and 20 kept this is 3, said as "3 more lines like" the last one kept.
    const std::size_t unshown = counted.found - kept_per_note;
    lines += shown_files.front() + ": warning: " + std::to_string(unshown) +
             (unshown == 1 ? " more line like " : " more lines like ") +
             place(shown_files, counted.last_file, counted.last_line) +
             (unshown == 1 ? " is not shown\n" : " are not shown\n");
  }
  // Art drawn with leading spaces loses its shape: how much of it does is
  // worth a line of its own.
  const std::size_t blank_lines = count_of(import_note::blanks_lost);
  if (blank_lines > 1) {
    lines += shown_files.front() + ": warning: in all, " + std::to_string(blank_lines) +
             " lines lose their leading blanks\n";
  }
  return lines;
}

}  // namespace dirbake
