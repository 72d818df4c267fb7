#include "site/run/folder_preview.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
#include <string_view>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "check/menu_check.h"
#include "check/shown_text.h"
#include "compiler_run.h"
#include "io/background_source.h"
#include "io/descent.h"
#include "io/file_streams.h"
#include "io/path_text.h"
#include "messages.h"
#include "site/run/folder_lines.h"
#include "site/run/line_diff.h"
#include "site/run/menu_compile.h"
#include "site/run/tree_walk.h"
#include "site/trust/cache_compare.h"
#include "site/trust/file_names.h"
#include "site/trust/menu_file.h"

namespace dirbake {

namespace {

constexpr const char* cache_name = cache_file_name;
// diff -u shows three lines before a change and keeps three more in its
// comparison, which a change may slide into.
constexpr std::size_t lines_kept_before = 6;

// Nothing is written but memory, so only memory can fail to be written.
std::string preview_failure_message(const run_outcome& outcome) {
  if (outcome.result == run_result::write_error) {
    return out_of_memory_message;
  }
  std::string message = failure_message(outcome);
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

// Whether this user may write the file, or for ".", make a file in the
// folder: the write would tell, and a preview may not try it. Where the
// system cannot be asked, the write is taken to work.
bool may_write(const folder_handle& folder, const std::string& name) {
#if defined(_WIN32)
  (void)folder;
  (void)name;
  return true;
#else
  const int at = folder.system_descriptor();
  const int wanted = name == "." ? W_OK | X_OK : W_OK;
  return at < 0 || faccessat(at, name.c_str(), wanted, AT_EACCESS) == 0;
#endif
}

enum class old_cache : unsigned char { none, readable, unreadable, not_regular };

// What a run would find of the cache, and would do with it, as the trust
// rules plan it; the old cache opened for reading only, as a run opens it
// to compare.
struct cache_outlook {
  file_facts entry;
  old_cache state = old_cache::none;
  descriptor old;
  // The run stops with "Error opening cache file." before the menu is read.
  bool cannot_open = false;
  std::string refusal;
  // New bytes could go neither into a new file nor into the old one.
  bool cannot_take_new_bytes = false;
  // A cache that keeps its bytes is given to the folder's owner all the same.
  bool gets_owner = false;
};

// As a run opens the files it compares with: in someone else's folder
// judged on what was opened, in one's own checked to be what was looked at.
descriptor open_for_reading(const folder_handle& folder, const folder_trust& trust,
                            const std::string& path, bool follow_links,
                            const file_facts& expected) {
  if (trust.someone_elses()) {
    return open_judged_file(
        folder, path, file_access::read, follow_links, [&](const file_facts& opened) {
          return opened.same_file_as(expected) && opened.owner == expected.owner &&
                 opened.links == expected.links;
        });
  }
  open_options options;
  options.follow_links = follow_links;
  options.wait = false;
  return folder.open_file(path, file_access::read, options, &expected);
}

void take_old(cache_outlook& outlook, descriptor old) {
  outlook.state = old.is_open() ? old_cache::readable : old_cache::unreadable;
  outlook.old = std::move(old);
}

void look_at_replaced(const folder_handle& folder, const folder_trust& trust,
                      const cache_plan& plan, cache_outlook& outlook) {
  descriptor old = open_for_reading(folder, trust, cache_name, false, outlook.entry);
  if (!old.is_open() && errno == file_changed_error) {
    outlook.cannot_open = true;
    return;
  }
  take_old(outlook, std::move(old));
  const bool cache_writable = may_write(folder, cache_name);
  // In one's own folder a cache this user may not write stays as it is.
  if (!trust.someone_elses() && !cache_writable) {
    outlook.cannot_open = true;
    return;
  }
  const bool in_place_instead =
      (!trust.someone_elses() || plan.in_place_when_no_new_file) && cache_writable;
  outlook.cannot_take_new_bytes = !may_write(folder, ".") && !in_place_instead;
  outlook.gets_owner = kept_cache_needs_owner(trust, outlook.entry);
}

void look_at_in_place(const folder_handle& folder, const folder_trust& trust,
                      const cache_plan& plan, const link_facts& link, cache_outlook& outlook) {
  if (plan.through_link_text) {
    if (!may_write(folder, link.target_text)) {
      outlook.cannot_open = true;
      return;
    }
    take_old(outlook, open_for_reading(folder, trust, link.target_text, true, link.target));
    return;
  }
  const file_facts& file = link.link.type == file_type::link ? link.target : link.link;
  if (!file.exists()) {
    // A link to nothing: a run named here makes the file it leads to; one
    // that walked here opens only what is there.
    outlook.cannot_open = !trust.as_always();
    return;
  }
  if (!may_write(folder, cache_name)) {
    outlook.cannot_open = true;
    return;
  }
  if (file.type != file_type::regular) {
    outlook.state = old_cache::not_regular;
    return;
  }
  open_options reading;
  reading.wait = false;
  take_old(outlook, folder.open_file(cache_name, file_access::read, reading, &file));
}

cache_outlook look_at_cache(const folder_handle& folder, const folder_trust& trust) {
  cache_outlook outlook;
  const link_facts link = folder.look_at_entry(cache_name, trust.someone_elses());
  outlook.entry = link.link;
  const cache_plan plan = plan_cache(trust, running_user(), link.link, link.target);
  switch (plan.way) {
    case cache_way::cannot_open:
      outlook.cannot_open = true;
      break;
    case cache_way::refuse:
      outlook.cannot_open = true;
      outlook.refusal = plan.reason;
      break;
    case cache_way::make_new:
      outlook.cannot_open = !may_write(folder, ".");
      break;
    case cache_way::replace:
      look_at_replaced(folder, trust, plan, outlook);
      break;
    case cache_way::in_place:
      look_at_in_place(folder, trust, plan, link, outlook);
      break;
  }
  return outlook;
}

// Up to `most` bytes, then nothing but the note that there were more.
class bounded_holder : public byte_sink {
 public:
  explicit bounded_holder(std::size_t most) : most_(most) {}
  bool write_bytes(const char* bytes, std::size_t count) override {
    if (overflowed_) {
      return true;
    }
    if (count > most_ - held_.size()) {
      overflowed_ = true;
      std::string().swap(held_);
      return true;
    }
    // Room for all it may hold, taken once: memory the system gives as it
    // is written, and never twice the bytes while they are copied to grow.
    if (held_.capacity() < most_) {
      held_.reserve(most_);
    }
    held_.append(bytes, count);
    return true;
  }
  bool overflowed() const { return overflowed_; }
  const std::string& held() const { return held_; }

 private:
  std::size_t most_;
  std::string held_;
  bool overflowed_ = false;
};

// The new listing as it is compiled: its lines counted, held against the
// old cache as a run holds it, and kept from a few lines before the line
// where the two part, which is all a diff needs of it.
class preview_sink : public byte_sink, private departure_handler {
 public:
  preview_sink(int old_cache, bool keep_listing)
      : compare_(old_cache, static_cast<departure_handler&>(*this)),
        rest_(most_compared_bytes),
        listing_(keep_listing ? most_listing_held : 0) {}

  bool write_bytes(const char* bytes, std::size_t count) override;
  bool finish_writing() override { return compare_.finish_writing(); }

  bool unchanged() const { return compare_.unchanged(); }
  std::size_t lines() const { return lines_; }
  // Where the new listing parts from the old one, once it does.
  long long parting() const { return parting_; }
  // The line where they part is the last of these, the earlier ones the
  // lines kept before it; `first_kept_line` counts the lines before them.
  long long kept_from() const { return kept_starts_[0]; }
  std::size_t first_kept_line() const { return line_starts_seen_ - kept_count_; }
  std::size_t parting_line() const { return line_starts_seen_; }
  const bounded_holder& rest() const { return rest_; }
  const bounded_holder& listing() const { return listing_; }

 private:
  byte_sink* depart(long long agreed) override {
    parting_ = agreed;
    return &rest_;
  }
  void note_line_starts(const char* bytes, std::size_t count, long long at);

  comparing_sink compare_;
  bounded_holder rest_;
  bounded_holder listing_;
  long long written_ = 0;
  long long parting_ = -1;
  std::size_t lines_ = 0;
  std::array<long long, lines_kept_before + 1> kept_starts_{};
  std::size_t kept_count_ = 1;
  std::size_t line_starts_seen_ = 1;
};

void preview_sink::note_line_starts(const char* bytes, std::size_t count, long long at) {
  const char* end = bytes + count;
  for (const char* feed = std::find(bytes, end, '\n'); feed != end;
       feed = std::find(feed + 1, end, '\n')) {
    const long long start = at + (feed - bytes) + 1;
    if (kept_count_ == kept_starts_.size()) {
      std::move(kept_starts_.begin() + 1, kept_starts_.end(), kept_starts_.begin());
      --kept_count_;
    }
    kept_starts_[kept_count_++] = start;
    ++line_starts_seen_;
  }
}

bool preview_sink::write_bytes(const char* bytes, std::size_t count) {
  try {
    lines_ += static_cast<std::size_t>(std::count(bytes, bytes + count, '\n'));
    listing_.write_bytes(bytes, count);
    const bool parted_before = parting_ >= 0;
    const bool written = compare_.write_bytes(bytes, count);
    if (!parted_before) {
      const long long agreed = parting_ >= 0 ? parting_ - written_ : static_cast<long long>(count);
      note_line_starts(bytes, static_cast<std::size_t>(agreed), written_);
    }
    written_ += static_cast<long long>(count);
    return written;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The menu is read ahead on a thread of its own, as a run reads it.
// Read to its end, or to one byte past `most`, which tells that it is
// longer.
bool read_rest(int file, long long from, std::size_t most, std::string& text) {
  constexpr std::size_t block = 64 * 1024;
  for (;;) {
    const std::size_t at = text.size();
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
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) +
         (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// Control bytes are escaped, as in every other line printed, but for the
// tabs between the fields and the CR that ends each line of a listing.
void append_shown_line(std::string& shown, std::string_view line) {
  const bool ends_in_cr = !line.empty() && line.back() == '\r';
  if (ends_in_cr) {
    line.remove_suffix(1);
  }
  for (;;) {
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
  const std::string cache = with_controls_escaped(joined_path(shown_path, cache_name));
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
  const std::size_t agreed_kept = static_cast<std::size_t>(listing.parting() - kept_from);
  std::string old_text;
  std::string new_text;
  const bool held = !listing.rest().overflowed() &&
                    agreed_kept + listing.rest().held().size() <= most_compared_bytes &&
                    read_rest(cache.old.number(), kept_from, most_compared_bytes, old_text) &&
                    old_text.size() <= most_compared_bytes && old_text.size() >= agreed_kept;
  if (held) {
    new_text.reserve(agreed_kept + listing.rest().held().size());
    new_text.append(old_text, 0, agreed_kept);
    new_text += listing.rest().held();
  }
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
    outcome.diff = comparison.unified(headers, listing.first_kept_line(), append_shown_line);
  }
}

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

// A listing too long to hold is compiled once more, straight to where it
// goes; the menu must then be read from its start again.
bool hand_over(const preview_sink& listing, const descriptor& menu, byte_sink& out,
               std::string& failure) {
  if (!listing.listing().overflowed()) {
    const std::string& held = listing.listing().held();
    if (out.write_bytes(held.data(), held.size()) && out.finish_writing()) {
      return true;
    }
    failure = "Error writing the listing.";
    return false;
  }
  if (!move_to(menu.number(), 0)) {
    failure =
        "Error reading menu file. (the listing is too long to hold, and the menu cannot "
        "be read again)";
    return false;
  }
  file_source menu_file(menu.number());
  background_source menu_source(menu_file);
  const run_outcome again = compile_menu(menu_source, out);
  if (again.result == run_result::compiled) {
    return true;
  }
  failure = again.result == run_result::write_error ? "Error writing the listing."
                                                    : failure_message(again);
  return false;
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
  folder.lock();
  const opened_menu menu = open_menu(folder, trust);
  if (!menu.file.is_open()) {
    return failed(left_alone(menu_not_opened_message, menu.refusal));
  }
  const cache_outlook cache = look_at_cache(folder, trust);
  if (cache.cannot_open) {
    return failed(left_alone(cache_not_opened_message, cache.refusal));
  }
  preview_sink listing(cache.state == old_cache::readable ? cache.old.number() : -1,
                       settings.listing != nullptr);
  std::vector<finding> warnings;
  const run_outcome outcome = compile_open_menu(menu.file, listing, wanted_of(settings), warnings);
  preview_outcome told;
  if (outcome.result == run_result::compiled) {
    tell_outcome(listing, cache, settings, told);
  } else {
    told.message = with_note(preview_failure_message(outcome),
                             cache.entry.exists() ? "cache left as it was" : "no cache made");
  }
  told.warnings = std::move(warnings);
  std::string failure;
  if (told.passed && settings.listing != nullptr &&
      !hand_over(listing, menu.file, *settings.listing, failure)) {
    told.passed = false;
    told.message = failure;
  }
  return told;
}

}  // namespace dirbake
