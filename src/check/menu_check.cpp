// The checker's watch over the compile's loop: each line's findings, and
// each item handed to the checks of a written item.
#include "check/menu_check.h"

#include <string>
#include <string_view>
#include <utility>

#include "check/display_width.h"
#include "check/item_checks.h"
#include "check/shown_text.h"
#include "check/unrecognised_key.h"
#include "check/utf8_text.h"

namespace dirbake {

namespace {

// Counts what passes through, so that the report can say how much of the
// cache a compile would have written by its first error.
class counting_sink : public byte_sink {
 public:
  explicit counting_sink(byte_sink& target) : target_(target) {}
  bool write_bytes(const char* bytes, std::size_t count) override {
    counted += count;
    return target_.write_bytes(bytes, count);
  }
  bool finish_writing() override { return target_.finish_writing(); }
  std::size_t counted = 0;

 private:
  byte_sink& target_;
};

bool is_port_number(std::string_view port) {
  if (port.empty() || port.size() > 5 || port[0] == '0') {
    return false;
  }
  long number = 0;
  for (const char digit : port) {
    if (digit < '0' || digit > '9') {
      return false;
    }
    number = number * 10 + (digit - '0');
  }
  return number >= 1 && number <= 65535;
}

written_item item_as_written(const menu_entry& item, long long line, bool has_own_selector) {
  written_item written;
  written.type = item.type.view();
  written.display_string = item.name.view();
  written.selector = item.path.view();
  written.host = item.host.view();
  written.port = item.port.view();
  written.line = line;
  written.has_own_selector = has_own_selector;
  return written;
}

class menu_checker : public line_observer {
 public:
  menu_checker(const counting_sink& cache, item_listener* listener, const check_settings& settings)
      : cache_(cache), listener_(listener), settings_(settings) {}

  void piece_read(std::string_view piece, const piece_facts& facts,
                  const menu_entry& entry) override;
  void piece_applied(const directive* line, const directive_effect& effect,
                     const menu_entry& entry) override;
  void compile_failed() override { report_.cache_bytes = cache_.counted; }
  void menu_ended(const menu_entry& before, bool written, menu_reader& reader) override;

  check_report report(const run_outcome& outcome);

 private:
  // The text is made only for a finding that is kept.
  template <typename text_maker>
  void warn(finding_kind kind, text_maker&& text) {
    report_.findings.add(kind, severity::warning, editor_line_, std::forward<text_maker>(text));
  }
  void report_unknown_key(const directive& line);
  void check_value(keyword meaning, const directive& line, bool item_open, bool cut);
  void check_field(const char* field, std::string_view stored, std::string_view given,
                   std::size_t capacity, bool cut);
  void check_host(std::string_view host);
  void check_effect(const char* field, const char* what_name_does, bool item_open);
  void check_port(std::string_view port);
  void check_info_text(const directive& line);
  void check_width(finding_kind kind, const char* what, std::string_view text, const char* fix);
  void check_encoding(std::string_view piece, const piece_facts& facts);
  void item_written(const menu_entry& item);
  void follow_item(const directive_effect& effect);

  const counting_sink& cache_;
  item_listener* listener_;
  const check_settings settings_;
  check_report report_;
  // The item before the piece, and as the piece left it.
  menu_entry before_;
  const menu_entry* entry_ = nullptr;
  piece_facts facts_;
  // The piece's line as an editor counts, and as the compile counts.
  long long editor_line_ = 1;
  long long piece_number_ = 0;
  // The piece goes on from a piece that filled its capacity.
  bool continues_long_line_ = false;
  long long item_line_ = 0;
  type_origin type_origin_;
  selector_origin selector_origin_;
  // A path line below the pending item's name set its selector.
  bool item_has_own_selector_ = false;
  item_checks item_checks_;
  utf8_pieces encoding_;
};

void menu_checker::piece_read(std::string_view piece, const piece_facts& facts,
                              const menu_entry& entry) {
  ++piece_number_;
  facts_ = facts;
  before_ = entry;
  if (facts.end == piece_end::capacity && !continues_long_line_) {
    warn(finding_kind::long_line,
         "the line is longer than 510 characters; from character 512 on, it is read as a "
         "line of its own; break it into lines");
  }
  if (facts.cut_at_nul) {
    warn(finding_kind::nul_byte,
         "the line holds a NUL byte, and the rest of the line is ignored; remove it");
  }
  check_encoding(piece, facts);
}

// One finding is enough to have a menu saved in another encoding; a menu
// in Latin-1 would otherwise make one on every line with an accent.
void menu_checker::check_encoding(std::string_view piece, const piece_facts& facts) {
  if (encoding_.broken()) {
    return;
  }
  // A NUL cuts the line, and a character with it.
  const bool goes_on = facts.end == piece_end::capacity && !facts.cut_at_nul;
  if (!encoding_.take(piece, goes_on)) {
    warn(finding_kind::not_utf8,
         "the line holds bytes that are not UTF-8, and the lines after it are not checked for "
         "more; clients today read menus as UTF-8: save the menu as UTF-8");
  }
}

void menu_checker::piece_applied(const directive* line, const directive_effect& effect,
                                 const menu_entry& entry) {
  entry_ = &entry;
  if (line != nullptr && effect.meaning == keyword::unknown) {
    report_unknown_key(*line);
  } else if (line != nullptr) {
    if (effect.entry_written) {
      item_written(before_);
    }
    check_value(effect.meaning, *line, before_.pending, effect.value_cut);
    follow_item(effect);
  }
  continues_long_line_ = facts_.end == piece_end::capacity;
  if (facts_.end == piece_end::line_feed) {
    ++editor_line_;
  }
}

// Findings about an item are made when it is written, after the lines below
// its name: an editor wants them in the order of the lines.
check_report menu_checker::report(const run_outcome& outcome) {
  static_cast<run_outcome&>(report_) = outcome;
  if (outcome.result == run_result::compiled) {
    report_.cache_bytes = cache_.counted;
  } else if (outcome.result == run_result::read_error) {
    report_.findings.add(finding_kind::menu_unreadable, severity::error, editor_line_,
                         "the menu file cannot be read from this line on; a compile fails here");
  } else if (outcome.result == run_result::out_of_memory) {
    report_.findings.add(finding_kind::out_of_memory, severity::error, 0,
                         "not enough memory to check the menu");
  }
  report_.findings.sort_and_sum_up();
  return std::move(report_);
}

void menu_checker::report_unknown_key(const directive& line) {
  const key_place place{editor_line_, piece_number_, continues_long_line_};
  report_.findings.add(finding_kind::unrecognised_key, severity::error, editor_line_,
                       [&] { return unrecognised_key_text(line.key(), place); });
}

void menu_checker::check_value(keyword meaning, const directive& line, bool item_open, bool cut) {
  switch (meaning) {
    case keyword::name:
      check_field("name", entry_->name.view(), line.value(), entry_->name.capacity, cut);
      return check_width(finding_kind::name_too_wide, "name", entry_->name.view(), "shorten it");
    case keyword::path:
      return check_field("selector", entry_->path.view(), line.value(), entry_->path.capacity, cut);
    case keyword::host:
      check_field("host", entry_->host.view(), line.value(), entry_->host.capacity, cut);
      return check_host(entry_->host.view());
    case keyword::type:
      check_field("type", entry_->type.view(), line.value(), entry_->type.capacity, cut);
      return check_effect("type", "empties the type", item_open);
    case keyword::port:
      check_field("port", entry_->port.view(), line.value(), entry_->port.capacity, cut);
      check_port(entry_->port.view());
      return check_effect("port", "sets the port to 70", item_open);
    case keyword::info:
      return check_info_text(line);
    case keyword::unknown:
      return;
  }
}

void menu_checker::check_field(const char* field, std::string_view stored, std::string_view given,
                               std::size_t capacity, bool cut) {
  if (cut) {
    warn(finding_kind::value_cut, [&] {
      return std::string("the ") + field + " is longer than " + std::to_string(capacity) +
             " bytes and is cut to " + std::to_string(capacity) +
             (cuts_a_character(given, capacity) ? ", inside a UTF-8 character" : "") +
             "; shorten it";
    });
  }
  if (stored.find('\t') != std::string_view::npos) {
    warn(finding_kind::tab_in_value, [&] {
      return std::string("the ") + field +
             " holds a tab, which splits the Gopher menu line; use spaces instead";
    });
  }
}

void menu_checker::check_host(std::string_view host) {
  if (!host.empty() && host.back() == ' ') {
    warn(finding_kind::host_ends_in_spaces, [&] {
      return "the host " + quoted(host) +
             " ends in spaces, which clients take for part of it; remove them";
    });
  }
}

// A type or a port given while no item is open is lost to the next name.
void menu_checker::check_effect(const char* field, const char* what_name_does, bool item_open) {
  if (!item_open) {
    warn(finding_kind::no_effect, [&] {
      return std::string("this ") + field +
             " has no effect: no item is open, and the next name line " + what_name_does +
             "; move it after the item's name line";
    });
  }
}

void menu_checker::check_port(std::string_view port) {
  if (!is_port_number(port)) {
    warn(finding_kind::port_not_a_number, [&] {
      return "the port " + quoted(port) +
             " is not a whole number from 1 to 65535; give the server's port number";
    });
  }
}

// One space, tab or "=" after the colon is the usual way to write it.
void menu_checker::check_info_text(const directive& line) {
  if (line.value().find('\t') != std::string_view::npos) {
    warn(finding_kind::tab_in_value,
         "the info text holds a tab, which splits the Gopher menu line; use spaces instead");
  }
  if (line.separators().size() > 1 && !line.value().empty()) {
    warn(finding_kind::info_text_loses_its_start, [&] {
      return "the info text loses its leading " + quoted(line.separators().substr(1)) +
             ": spaces, tabs and \"=\" after the colon are dropped; start the text with "
             "another character";
    });
  }
  check_width(finding_kind::info_text_too_wide, "info text", line.value(),
              "shorten it, or break it into lines");
}

// Past its limit a client cuts the text, or wraps it into the next line
// and so breaks the menu's layout; the finding shows where that happens.
void menu_checker::check_width(finding_kind kind, const char* what, std::string_view text,
                               const char* fix) {
  // No character takes more columns than it has bytes, so a short text
  // needs no count.
  if (text.size() <= settings_.width_limit) {
    return;
  }
  const std::size_t columns = display_columns(text);
  if (columns <= settings_.width_limit) {
    return;
  }
  warn(kind, [&] {
    const std::size_t within = bytes_within_columns(text, settings_.width_limit);
    return std::string("the ") + what + " is " + std::to_string(columns) +
           " columns wide, wider than " + std::to_string(settings_.width_limit) +
           ": clients cut or wrap it from " + quoted(text.substr(within)) + " on; " + fix;
  });
}

void menu_checker::item_written(const menu_entry& item) {
  const written_item written = item_as_written(item, item_line_, item_has_own_selector_);
  item_checks_.check(written, type_origin_, selector_origin_, report_.findings);
  if (listener_ != nullptr) {
    listener_->item_written(written, report_.findings);
  }
}

void menu_checker::follow_item(const directive_effect& effect) {
  if (effect.meaning == keyword::name) {
    item_line_ = editor_line_;
    item_has_own_selector_ = false;
  } else if (effect.meaning == keyword::path) {
    selector_origin_ = {editor_line_, before_.pending};
    item_has_own_selector_ = before_.pending;
  }
  if (effect.type != type_change::unchanged) {
    type_origin_ = {effect.type, editor_line_};
  }
}

void menu_checker::menu_ended(const menu_entry& before, bool written, menu_reader& reader) {
  if (written) {
    item_written(before);
  }
  if (reader.text_after_end_mark()) {
    warn(finding_kind::text_after_end_mark,
         "text after the Ctrl-Z on this line is ignored, and so is every line after it; "
         "remove the Ctrl-Z or the text");
  }
}

}  // namespace

check_report check_menu(byte_source& menu, byte_sink& cache, item_listener* listener,
                        const check_settings& settings) {
  counting_sink counted(cache);
  menu_checker checker(counted, listener, settings);
  const run_outcome outcome = watch_menu(menu, counted, checker);
  return checker.report(outcome);
}

}  // namespace dirbake
