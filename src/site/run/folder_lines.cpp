/*
 * Chooses the message for a compile that failed and adds bracketed notes to messages, keeping the
 * line break that some of them end in.
 */
#include "site/run/folder_lines.h"

#include "check/shown_text.h"
#include "messages.h"

namespace dirbake {

std::string failure_message(const run_outcome& outcome) {
  switch (outcome.result) {
    case run_result::unrecognised_key:
      return fatal_error_message(outcome.line_number,
                                 with_controls_escaped(outcome.unrecognised_key.view()));
    case run_result::read_error:
      return menu_not_read_message;
    case run_result::out_of_memory:
      return out_of_memory_message;
    // Ask only about a failed compile: `compiled` would be told as a cache that could not be
    // written.
    case run_result::write_error:
    case run_result::compiled:
      break;
  }
  return cache_not_written_message;
}

std::string with_note(std::string message, const std::string& note) {
  // The break is taken off and put back, so "bad line\n" with the note "kept" becomes "bad line
  // (kept)\n".
  const bool ends = !message.empty() && message.back() == '\n';
  if (ends) {
    message.pop_back();
  }
  return message + " (" + note + ")" + (ends ? "\n" : "");
}

std::string left_alone(const char* message, const std::string& refusal) {
  return refusal.empty() ? message : with_note(message, refusal + "; left alone");
}

}  // namespace dirbake
