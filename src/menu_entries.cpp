/*
 * Turns the menu's directives, one at a time, into lines of the cache. apply_directive finds the
 * key in a table and calls its action, which works on the one menu_entry that the caller passes in
 * each time. An item's line is held back until the next "name" or ":" line, so that the directives
 * after its "name" can still fill it in; finish_menu must follow the last directive, or the last
 * item is lost.
 */
#include "menu_entries.h"

namespace dirbake {

namespace {

// Cache lines end in CR LF on every platform, because the cache is written
// in binary.
constexpr std::string_view line_end = "\r\n";

// Copying a whole short field is cheaper than copying text into it, and
// constants made while compiling are there before any code runs.
constexpr bounded_text<6> default_port("70");
constexpr bounded_text<2> top_menu_type("1");

// Leaves `pending` as it is: each caller sets it afterwards, or the same item would be written
// again.
void write_pending_entry(menu_entry& entry, cache_writer& cache, directive_effect& effect) {
  if (entry.pending) {
    write_entry_line(cache, entry);
    effect.entry_written = true;
  }
}

// Fields set after this text and before the next "name" reach no line of their own, though a path
// or host still carries over to the next item.
void add_info_text(menu_entry& entry, std::string_view text, cache_writer& cache,
                   directive_effect& effect) {
  write_pending_entry(entry, cache, effect);
  entry.pending = false;
  write_info_line(cache, text);
}

void start_entry(menu_entry& entry, std::string_view name, cache_writer& cache,
                 directive_effect& effect) {
  // The old item goes out first, as the lines below overwrite its fields.
  write_pending_entry(entry, cache, effect);
  effect.value_cut = !entry.name.assign_padded(name);
  entry.type.clear();
  effect.type = type_change::emptied;
  entry.port.assign(default_port);
  entry.pending = true;
}

void set_type(menu_entry& entry, std::string_view type, cache_writer&, directive_effect& effect) {
  effect.value_cut = !entry.type.assign_padded(type);
  effect.type = type_change::given;
}

void set_path(menu_entry& entry, std::string_view path, cache_writer&, directive_effect& effect) {
  effect.value_cut = !entry.path.assign_padded(path);
  // The type follows from what the field kept. With no type yet, "0/a" gives type 0 and stays
  // whole as the selector; a second path "1/b" then leaves the type at 0. An empty path sets type
  // 1 even over a type given before it, while a "type" line after it still wins.
  const std::string_view stored = entry.path.view();
  if (stored.empty()) {
    entry.type.assign(top_menu_type);
    effect.type = type_change::top_menu;
  } else if (entry.type.empty()) {
    // The selector's storage holds more than a block behind its first byte.
    entry.type.assign_padded(stored.substr(0, 1));
    effect.type = type_change::from_selector;
  }
}

void set_host(menu_entry& entry, std::string_view host, cache_writer&, directive_effect& effect) {
  effect.value_cut = !entry.host.assign_padded(host);
}

void set_port(menu_entry& entry, std::string_view port, cache_writer&, directive_effect& effect) {
  effect.value_cut = !entry.port.assign_padded(port);
}

using keyword_action = void (*)(menu_entry& entry, std::string_view value, cache_writer& cache,
                                directive_effect& effect);

struct keyword_rule {
  std::string_view spelling;
  keyword meaning;
  keyword_action apply;
};

// Keys are compared exactly, after they were lower-cased.
constexpr keyword_rule keyword_rules[] = {
    {"name", keyword::name, start_entry}, {"type", keyword::type, set_type},
    {"path", keyword::path, set_path},    {"host", keyword::host, set_host},
    {"port", keyword::port, set_port},    {":", keyword::info, add_info_text},
};

}  // namespace

directive_effect apply_directive(menu_entry& entry, const directive& line, cache_writer& cache) {
  directive_effect effect;
  for (const keyword_rule& rule : keyword_rules) {
    if (line.key() == rule.spelling) {
      effect.meaning = rule.meaning;
      rule.apply(entry, line.value(), cache, effect);
      break;
    }
  }
  return effect;
}

bool finish_menu(menu_entry& entry, cache_writer& cache) {
  directive_effect effect;
  // The effect starts out false, so it tells whether an item was pending.
  write_pending_entry(entry, cache, effect);
  entry.pending = false;
  return effect.entry_written;
}

void write_entry_line(cache_writer& cache, const menu_entry& entry) {
  // No tab parts type and name: type 1 and name Docs begin the line as "1Docs".
  cache.append_line(entry.type, entry.name, "\t", entry.path, "\t", entry.host, "\t", entry.port,
                    line_end);
}

void write_info_line(cache_writer& cache, std::string_view text) {
  cache.append_line("i", text, "\ti\t\t", line_end);
}

std::vector<std::string_view> keyword_spellings() {
  std::vector<std::string_view> spellings;
  for (const keyword_rule& rule : keyword_rules) {
    spellings.push_back(rule.spelling);
  }
  return spellings;
}

}  // namespace dirbake
