#include "check/menu_check.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "check/shown_text.h"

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

// The item types of RFC 1436 and the ones later clients know.
constexpr std::string_view known_types =
    "0123456789+TgI"
    "ihsdpPrXcM;<:";

std::string quoted(std::string_view text) {
  return "\"" + shown(text) + "\"";
}

// Where the pending item's type came from, for the message that names it.
struct type_origin {
  type_change how = type_change::emptied;
  long long line = 0;
};

std::string origin_text(const type_origin& origin) {
  const std::string line = std::to_string(origin.line);
  switch (origin.how) {
    case type_change::from_selector:
      return "it is the first character of the selector on line " + line +
             "; add a type line, such as \"type 0\", after the item's name";
    case type_change::given:
      return "it was given on line " + line;
    case type_change::top_menu:
      return "the empty selector on line " + line + " made it 1";
    case type_change::emptied:
    case type_change::unchanged:
      break;
  }
  return "add a type line after the item's name";
}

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

// One letter of difference, one too many or too few, or two swapped.
bool is_near(std::string_view key, std::string_view word) {
  if (key.size() < 2 || key == word) {
    return false;
  }
  if (key.size() == word.size()) {
    std::size_t first = 0;
    while (key[first] == word[first]) {
      ++first;
    }
    const std::string_view rest_key = key.substr(first + 1);
    const std::string_view rest_word = word.substr(first + 1);
    const bool swapped = first + 1 < key.size() && key[first] == word[first + 1] &&
                         key[first + 1] == word[first] &&
                         key.substr(first + 2) == word.substr(first + 2);
    return rest_key == rest_word || swapped;
  }
  const std::string_view longer = key.size() > word.size() ? key : word;
  const std::string_view shorter = key.size() > word.size() ? word : key;
  if (longer.size() != shorter.size() + 1) {
    return false;
  }
  std::size_t first = 0;
  while (first < shorter.size() && longer[first] == shorter[first]) {
    ++first;
  }
  return longer.substr(first + 1) == shorter.substr(first);
}

class menu_checker : public line_observer {
 public:
  explicit menu_checker(const counting_sink& cache) : cache_(cache) {}

  void piece_read(const piece_facts& facts, const menu_entry& entry) override;
  void piece_applied(const directive* line, const directive_effect& effect,
                     const menu_entry& entry) override;
  void compile_failed() override { report_.cache_bytes = cache_.counted; }
  void menu_ended(const menu_entry& before, bool written, menu_reader& reader) override;

  check_report report(const run_outcome& outcome);

 private:
  void note(severity level, long long line, std::string text) {
    report_.findings.push_back({line, level, std::move(text)});
  }
  void report_unknown_key(const directive& line);
  std::string key_hint(std::string_view key) const;
  void check_value(keyword meaning, const directive& line, bool item_open, bool cut);
  void check_field(const char* field, std::string_view stored, std::string_view given,
                   std::size_t capacity, bool cut);
  void check_effect(const char* field, const char* what_name_does, bool item_open);
  void check_port(std::string_view port);
  void check_info_text(const directive& line);
  void check_written_item(const menu_entry& item);
  void check_item_type(const menu_entry& item);
  void follow_item(const directive_effect& effect);

  const counting_sink& cache_;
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
  std::unordered_map<std::string, long long> display_strings_;
};

void menu_checker::piece_read(const piece_facts& facts, const menu_entry& entry) {
  ++piece_number_;
  facts_ = facts;
  before_ = entry;
  if (facts.end == piece_end::capacity && !continues_long_line_) {
    note(severity::warning, editor_line_,
         "the line is longer than 510 characters; from character 512 on, it is read as a "
         "line of its own; break it into lines");
  }
  if (facts.cut_at_nul) {
    note(severity::warning, editor_line_,
         "the line holds a NUL byte, and the rest of the line is ignored; remove it");
  }
}

void menu_checker::piece_applied(const directive* line, const directive_effect& effect,
                                 const menu_entry& entry) {
  entry_ = &entry;
  if (line != nullptr && effect.meaning == keyword::unknown) {
    report_unknown_key(*line);
  } else if (line != nullptr) {
    if (effect.entry_written) {
      check_written_item(before_);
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
  report_.result = outcome.result;
  report_.compile_line = outcome.line_number;
  if (outcome.result == run_result::compiled) {
    report_.cache_bytes = cache_.counted;
  } else if (outcome.result == run_result::read_error) {
    note(severity::error, editor_line_,
         "the menu file cannot be read from this line on; a compile fails here");
  } else if (outcome.result == run_result::out_of_memory) {
    note(severity::error, 0, "not enough memory to check the menu");
  }
  std::stable_sort(
      report_.findings.begin(), report_.findings.end(),
      [](const finding& left, const finding& right) { return left.line < right.line; });
  return report_;
}

void menu_checker::report_unknown_key(const directive& line) {
  const std::string_view key = line.key();
  std::string text = key.empty() ? "the line starts with \"=\", so its key is empty, which is "
                                   "not a keyword"
                                 : quoted(key) + " is not a keyword";
  std::string list;
  for (const std::string_view word : keyword_spellings()) {
    list += (list.empty() ? "" : ", ") + (word == ":" ? "\":\"" : std::string(word));
  }
  text += " (" + list + ")";
  if (continues_long_line_) {
    text += "; it is this long line's text from character 512 on, read as a line of its own";
  }
  if (piece_number_ != editor_line_) {
    text += "; a compile reports it as line " + std::to_string(piece_number_);
  }
  text += "; " + key_hint(key);
  note(severity::error, editor_line_, text);
}

std::string menu_checker::key_hint(std::string_view key) const {
  constexpr std::string_view byte_order_mark = "\xef\xbb\xbf";
  if (editor_line_ == 1 && key.substr(0, byte_order_mark.size()) == byte_order_mark) {
    return "the file starts with a byte order mark: save it without one";
  }
  const std::vector<std::string_view> words = keyword_spellings();
  const auto near = std::find_if(words.begin(), words.end(),
                                 [key](std::string_view word) { return is_near(key, word); });
  if (near != words.end()) {
    return "did you mean " + quoted(*near) + "?";
  }
  return "correct the key, or make the line a comment with \"#\"";
}

void menu_checker::check_value(keyword meaning, const directive& line, bool item_open, bool cut) {
  switch (meaning) {
    case keyword::name:
      return check_field("name", entry_->name.view(), line.value(), entry_->name.capacity, cut);
    case keyword::path:
      return check_field("selector", entry_->path.view(), line.value(), entry_->path.capacity, cut);
    case keyword::host:
      check_field("host", entry_->host.view(), line.value(), entry_->host.capacity, cut);
      if (!entry_->host.empty() && entry_->host.view().back() == ' ') {
        note(severity::warning, editor_line_,
             "the host " + quoted(entry_->host.view()) +
                 " ends in spaces, which clients take for part of it; remove them");
      }
      return;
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
    std::string text = std::string("the ") + field + " is longer than " + std::to_string(capacity) +
                       " bytes and is cut to " + std::to_string(capacity);
    if (cuts_a_character(given, capacity)) {
      text += ", inside a UTF-8 character";
    }
    note(severity::warning, editor_line_, text + "; shorten it");
  }
  if (stored.find('\t') != std::string_view::npos) {
    note(severity::warning, editor_line_,
         std::string("the ") + field +
             " holds a tab, which splits the Gopher menu line; use spaces instead");
  }
}

// A type or a port given while no item is open is lost to the next name.
void menu_checker::check_effect(const char* field, const char* what_name_does, bool item_open) {
  if (!item_open) {
    note(severity::warning, editor_line_,
         std::string("this ") + field + " has no effect: no item is open, and the next name line " +
             what_name_does + "; move it after the item's name line");
  }
}

void menu_checker::check_port(std::string_view port) {
  if (!is_port_number(port)) {
    note(severity::warning, editor_line_,
         "the port " + quoted(port) +
             " is not a whole number from 1 to 65535; give the server's port number");
  }
}

// One space, tab or "=" after the colon is the usual way to write it.
void menu_checker::check_info_text(const directive& line) {
  if (line.value().find('\t') != std::string_view::npos) {
    note(severity::warning, editor_line_,
         "the info text holds a tab, which splits the Gopher menu line; use spaces instead");
  }
  if (line.separators().size() > 1 && !line.value().empty()) {
    note(severity::warning, editor_line_,
         "the info text loses its leading " + quoted(line.separators().substr(1)) +
             ": spaces, tabs and \"=\" after the colon are dropped; start the text with "
             "another character");
  }
}

void menu_checker::check_written_item(const menu_entry& item) {
  const std::string name = quoted(item.name.view());
  if (item.host.empty()) {
    note(severity::warning, item_line_,
         "the item " + name + " is written with an empty host; add a host line");
  }
  check_item_type(item);
  const auto [earlier, first] = display_strings_.emplace(std::string(item.name.view()), item_line_);
  if (!first) {
    note(severity::warning, item_line_,
         "the display string " + name + " is used again, after the item on line " +
             std::to_string(earlier->second) + "; give each item a name of its own");
  }
}

void menu_checker::check_item_type(const menu_entry& item) {
  const std::string_view type = item.type.view();
  const std::string name = quoted(item.name.view());
  if (type.empty()) {
    note(severity::warning, item_line_,
         "the item " + name +
             " has no type, so clients take the first character of its name for one; add a "
             "type line after its name");
  } else if (type.size() != 1) {
    note(severity::warning, item_line_,
         "the type " + quoted(type) + " of the item " + name +
             " has two characters, and clients read only the first; " + origin_text(type_origin_));
  } else if (known_types.find(type[0]) == std::string_view::npos) {
    note(severity::warning, item_line_,
         quoted(type) + ", the type of the item " + name + ", is no Gopher item type; " +
             origin_text(type_origin_));
  }
}

void menu_checker::follow_item(const directive_effect& effect) {
  if (effect.meaning == keyword::name) {
    item_line_ = editor_line_;
  }
  if (effect.type != type_change::unchanged) {
    type_origin_ = {effect.type, editor_line_};
  }
}

void menu_checker::menu_ended(const menu_entry& before, bool written, menu_reader& reader) {
  if (written) {
    check_written_item(before);
  }
  if (reader.text_after_end_mark()) {
    note(severity::warning, editor_line_,
         "text after the Ctrl-Z on this line is ignored, and so is every line after it; "
         "remove the Ctrl-Z or the text");
  }
}

}  // namespace

std::size_t check_report::count(severity level) const {
  return static_cast<std::size_t>(
      std::count_if(findings.begin(), findings.end(),
                    [level](const finding& found) { return found.level == level; }));
}

check_report check_menu(byte_source& menu, byte_sink& cache) {
  counting_sink counted(cache);
  menu_checker checker(counted);
  const run_outcome outcome = watch_menu(menu, counted, checker);
  return checker.report(outcome);
}

}  // namespace dirbake
