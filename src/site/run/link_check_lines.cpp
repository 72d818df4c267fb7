/*
 * Builds a checked folder's printed text in one pass: findings on files beside the menu, then the
 * menu's findings merged with its link notes, then the summary.
 */
#include "site/run/link_check_lines.h"

#include "check/shown_text.h"
#include "io/path_text.h"
#include "site/trust/file_names.h"

namespace dirbake {

namespace {

// A note whose line is 0 gets the path alone, with no number after it.
std::string note_line(const std::string& shown_menu_path, const link_note& note) {
  return shown_menu_path + (note.line > 0 ? ":" + std::to_string(note.line) : "") +
         ": note: " + note.text + "\n";
}

}  // namespace

std::string checked_lines(const folder_path& shown_path_parts, const checked_folder& checked,
                          const std::vector<link_note>& notes) {
  const std::string shown_path = shown_path_parts.text();
  // Escaping leaves the separators as they are, and so may be done a name
  // at a time.
  const std::string shown_menu_path = joined_path(shown_path, menu_file_name);
  std::string lines;
  for (const file_finding& found : checked.beside) {
    lines += finding_line(joined_path(shown_path, found.file_name), found.found);
  }
  auto note = notes.begin();
  for (const finding& found : checked.findings) {
    for (; note != notes.end() && note->line > 0 && (found.line == 0 || note->line < found.line);
         ++note) {
      lines += note_line(shown_menu_path, *note);
    }
    lines += finding_line(shown_menu_path, found);
  }
  for (; note != notes.end(); ++note) {
    lines += note_line(shown_menu_path, *note);
  }
  return lines + shown_path + ": " + checked.summary + "\n";
}

// Only a count of exactly 1 takes the singular; none reads "0 links".
std::string counted_links(unsigned long long followed, unsigned long long not_followed) {
  return std::to_string(followed) + (followed == 1 ? " link" : " links") + " followed, " +
         std::to_string(not_followed) + " not followed\n";
}

}  // namespace dirbake
