/*
 * Compiles a folder's menu into a preview_sink in place of its cache, and words what a run would
 * do from how the new listing compares with the old bytes. preview_folder opens the menu, looks at
 * the cache and only then compiles, stopping with a message at the first step that fails.
 * tell_outcome then goes by the cache's state, and leaves the comparing of lines to tell_changes
 * or tell_new_cache. A listing that was asked for is handed over last, once the preview has
 * passed.
 */
#include "site/run/folder_preview.h"

#include <algorithm>
#include <string_view>

#include "check/menu_check.h"
#include "check/shown_text.h"
#include "compiler_run.h"
#include "io/background_source.h"
#include "io/file_streams.h"
#include "io/path_text.h"
#include "messages.h"
#include "site/run/cache_outlook.h"
#include "site/run/folder_lines.h"
#include "site/run/line_diff.h"
#include "site/run/listing_hand_over.h"
#include "site/run/menu_compile.h"
#include "site/run/preview_sink.h"
#include "site/trust/file_names.h"
#include "site/trust/menu_file.h"

namespace dirbake {

namespace {

// Nothing is written but memory, so only memory can fail to be written.
std::string preview_failure_message(const run_outcome& outcome) {
  if (outcome.result == run_result::write_error) {
    return out_of_memory_message;
  }
  std::string message = failure_message(outcome);
  // Only a fatal error ends in a line break; without it every failure message here has the same
  // form, and the caller ends the line.
  if (!message.empty() && message.back() == '\n') {
    message.pop_back();
  }
  return message;
}

std::string counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

preview_outcome failed(std::string message) {
  preview_outcome outcome;
  outcome.message = std::move(message);
  return outcome;
}

// The menu is read ahead on a thread of its own, as a run reads it.
// Read to its end, or to one byte past `most`, which tells that it is
// longer.
bool read_rest(int file, long long from, std::size_t most, std::string& text) {
  // `text` must come in empty, as its size is also the offset from `from`. True means only that
  // reading went well: the caller must still compare the size with `most`. On false the end of
  // `text` is padding that was never read.
  constexpr std::size_t block = 64 * 1024;
  for (;;) {
    const std::size_t at = text.size();
    // Cannot wrap or be zero, since the loop goes on only while the text is no longer than `most`.
    // With `most` at 4194304, 64 full blocks reach the bound and the next read asks for a single
    // byte.
    const std::size_t wanted = std::min(block, most + 1 - at);
    text.resize(at + wanted);
    const long long got = read_at(file, &text[at], wanted, from + static_cast<long long>(at));
    if (got < 0) {
      return false;
    }
    text.resize(at + static_cast<std::size_t>(got));
    if (got == 0 || text.size() > most) {
      return true;
    }
  }
}

std::size_t line_count(const std::string& text) {
  // A last line without a line break counts too: "a\nb" and "a\nb\n" are both two lines, and empty
  // text is none.
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) +
         (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// Control bytes are escaped, as in every other line printed, but for the
// tabs between the fields and the CR that ends each line of a listing.
void append_shown_line(std::string& shown, std::string_view line) {
  // Only a CR at the very end is set aside and put back raw; one elsewhere in the line goes
  // through the escaping.
  const bool ends_in_cr = !line.empty() && line.back() == '\r';
  if (ends_in_cr) {
    line.remove_suffix(1);
  }
  for (;;) {
    // When no tab is left, substr takes the whole remainder, so the last field is added before the
    // loop ends.
    const std::size_t tab = line.find('\t');
    shown += with_controls_escaped(line.substr(0, tab));
    if (tab == std::string_view::npos) {
      break;
    }
    shown += '\t';
    line.remove_prefix(tab + 1);
  }
  if (ends_in_cr) {
    shown += '\r';
  }
}

diff_headers headers_for(const std::string& shown_path) {
  const std::string cache = with_controls_escaped(joined_path(shown_path, cache_file_name));
  return {cache, cache + " (new)"};
}

std::string too_large_to_show(const diff_headers& headers) {
  return "Files " + headers.old_name + " and " + headers.new_name + " differ\n";
}

// Says how the listings differ, from a few lines before where they part.
void tell_changes(const preview_sink& listing, const cache_outlook& cache,
                  const preview_settings& settings, preview_outcome& outcome) {
  const std::size_t parting_line = listing.parting_line();
  const std::string too_large =
      "would change from line " + std::to_string(parting_line) + " on (too large to compare)";
  const diff_headers headers = headers_for(settings.shown_path);
  const long long kept_from = listing.kept_from();
  // The bytes from `kept_from` to the parting are the same in both listings, and the sink's rest
  // begins at the parting. With 1000 kept from and a parting at 1200, the first 200 bytes read
  // from the old cache also open the new text.
  const std::size_t agreed_kept = static_cast<std::size_t>(listing.parting() - kept_from);
  std::string old_text;
  std::string new_text;
  // The cheap bounds come first, so the old cache is read only when the new text fits. The last
  // test catches a cache that has become shorter than the part found to agree; append would
  // otherwise quietly copy fewer bytes, and the new text would lack lines.
  const bool held = !listing.rest().overflowed() &&
                    agreed_kept + listing.rest().held().size() <= most_compared_bytes &&
                    read_rest(cache.old.number(), kept_from, most_compared_bytes, old_text) &&
                    old_text.size() <= most_compared_bytes && old_text.size() >= agreed_kept;
  if (held) {
    new_text.reserve(agreed_kept + listing.rest().held().size());
    new_text.append(old_text, 0, agreed_kept);
    new_text += listing.rest().held();
  }
  // `held` is tested first, since without it the texts may be incomplete. The fallback needs only
  // the parting line, and the preview still passes.
  if (!held || line_count(old_text) > most_compared_lines ||
      line_count(new_text) > most_compared_lines) {
    outcome.message = too_large;
    outcome.diff = settings.diff ? too_large_to_show(headers) : "";
    return;
  }
  const text_comparison comparison(old_text, new_text);
  outcome.message = "would change (" +
                    counted(comparison.lines_added(), "line added", "lines added") + ", " +
                    std::to_string(comparison.lines_removed()) + " removed)";
  if (settings.diff) {
    // Both texts begin partway down the listing, so the diff needs the first kept line to number
    // its hunks.
    outcome.diff = comparison.unified(headers, listing.first_kept_line(), append_shown_line);
  }
}

// With no old cache to agree with, the sink's rest is the whole listing, and the diff sets it
// against empty text, so every line is an addition. The count in the message comes from the sink
// and holds even when the rest overflowed.
void tell_new_cache(const preview_sink& listing, const preview_settings& settings,
                    preview_outcome& outcome) {
  outcome.message = "would make a cache (" + counted(listing.lines(), "line", "lines") + ")";
  if (!settings.diff) {
    return;
  }
  const diff_headers headers = headers_for(settings.shown_path);
  const std::string& text = listing.rest().held();
  outcome.diff = listing.rest().overflowed() || line_count(text) > most_compared_lines
                     ? too_large_to_show(headers)
                     : text_comparison("", text).unified(headers, 0, append_shown_line);
}

// What a run that compiled the menu would do with the cache.
void tell_outcome(const preview_sink& listing, const cache_outlook& cache,
                  const preview_settings& settings, preview_outcome& outcome) {
  // The sink had old bytes to compare only where the cache was readable. A cache that cannot take
  // new bytes fails the preview only if it would need them, so an unchanged one still passes.
  const bool unchanged = cache.state == old_cache::readable && listing.unchanged();
  if (!unchanged && cache.cannot_take_new_bytes) {
    outcome.message = with_note(cache_not_written_message, "cache left as it was");
    return;
  }
  outcome.passed = true;
  const std::string lines = counted(listing.lines(), "line", "lines");
  switch (cache.state) {
    case old_cache::none:
      tell_new_cache(listing, settings, outcome);
      return;
    case old_cache::not_regular:
      outcome.message = "would write " + lines + " into cache, which is not a regular file";
      return;
    case old_cache::unreadable:
      outcome.message = "would replace cache, which cannot be read, with " + lines;
      return;
    case old_cache::readable:
      break;
  }
  if (unchanged) {
    outcome.message = cache.gets_owner ? "would stay as it is, but be given to the folder's owner"
                                       : "would stay as it is";
    return;
  }
  tell_changes(listing, cache, settings, outcome);
}

findings_wanted wanted_of(const preview_settings& settings) {
  findings_wanted wanted;
  wanted.warnings = settings.warnings;
  wanted.failure = settings.explain_failure;
  wanted.check = settings.check;
  return wanted;
}

}  // namespace

preview_outcome preview_folder(const folder_handle& folder, const folder_trust& trust,
                               const preview_settings& settings) {
  // Opened before the cache is looked at, so where both would fail it is the menu's failure that
  // is told.
  const opened_menu menu = open_menu(folder, trust);
  if (!menu.file.is_open()) {
    return failed(left_alone(menu_not_opened_message, menu.refusal));
  }
  const cache_outlook cache = look_at_cache(folder, trust);
  if (cache.cannot_open) {
    return failed(left_alone(cache_not_opened_message, cache.refusal));
  }
  // -1 stands for no old cache to compare with, and the last bound is 0 when nobody asked for the
  // listing, so that none is held for handing over.
  preview_sink listing(cache.state == old_cache::readable ? cache.old.number() : -1,
                       most_compared_bytes, settings.listing != nullptr ? most_listing_held : 0);
  std::vector<finding> warnings;
  const run_outcome outcome =
      compile_open_menu(menu.file, menu.size, listing, wanted_of(settings), warnings);
  preview_outcome told;
  if (outcome.result == run_result::compiled) {
    tell_outcome(listing, cache, settings, told);
  } else {
    told.message = with_note(preview_failure_message(outcome),
                             cache.entry.exists() ? "cache left as it was" : "no cache made");
  }
  // Passed on after a failed compile too, as they may hold the finding that explains it.
  told.warnings = std::move(warnings);
  std::string failure;
  // Asked only after a pass, so a menu that fails, or a cache that could not take the new bytes,
  // puts nothing out. A hand-over that fails turns the pass into a failure, and its own message
  // replaces the one about the cache.
  if (told.passed && settings.listing != nullptr &&
      !hand_over(listing.listing(), menu.file, *settings.listing, failure)) {
    told.passed = false;
    told.message = failure;
  }
  return told;
}

}  // namespace dirbake
