// The menu format's rules, as a writer of menu lines must keep them.
#include "site/import/menu_lines.h"

#include <algorithm>

#include "check/shown_text.h"
#include "check/utf8_text.h"

namespace dirbake {

namespace {

constexpr char ctrl_z = '\x1a';
// What the separators between a key and its value are made of, and so what
// a value can never start with.
constexpr std::string_view separators = " \t=";
// ": " stands before the text of an info line.
constexpr std::size_t longest_info_text = menu_line_room - 2;

// Counts the blanks and "=" a value starts with: 2 for "= a", and the whole size for a value of
// nothing else, which hold then empties.
std::size_t leading_separators(std::string_view value) {
  const std::size_t first = value.find_first_not_of(separators);
  return first == std::string_view::npos ? value.size() : first;
}

// The longest start of `text` within `room` bytes that ends between two
// UTF-8 characters.
std::size_t cut_between_characters(std::string_view text, std::size_t room) {
  if (text.size() <= room) {
    return text.size();
  }
  std::size_t cut = room;
  // With a room of 128 and a two-byte character at offsets 127 and 128, the cut moves back to 127.
  // Where it would fall to 0, the text is cut at `room` instead, so that something of it is kept.
  while (cut > 0 && cuts_a_character(text, cut)) {
    --cut;
  }
  return cut > 0 ? cut : room;
}

std::string without(std::string_view text, char left_out) {
  std::string kept(text);
  kept.erase(std::remove(kept.begin(), kept.end(), left_out), kept.end());
  return kept;
}

std::string line_of(std::string_view key, std::string_view value) {
  return value.empty() ? std::string(key) : std::string(key) + " " + std::string(value);
}

// What keeps a value from being written as it is, for a value that must
// not change: a selector or a host.
std::string value_problem(const char* field, std::string_view value, std::size_t room) {
  const std::string name(field);
  if (leading_separators(value) > 0) {
    return "the " + name + " starts with " + quoted(value.substr(0, leading_separators(value))) +
           ", which a menu value loses";
  }
  if (value.find(ctrl_z) != std::string_view::npos) {
    return "the " + name + " holds a Ctrl-Z, which would end the menu";
  }
  if (value.find('\r') != std::string_view::npos) {
    return "the " + name + " holds a carriage return, which a menu drops";
  }
  // A value of exactly `room` bytes passes, so a selector can reach the full 506 that item looks
  // for.
  if (value.size() > room) {
    return "the " + name + " is " + std::to_string(value.size()) +
           " bytes long, and a menu holds " + std::to_string(room) + " bytes of it";
  }
  return "";
}

}  // namespace

const menu_source& menu_lines::source_of(long long menu_line) const {
  static const menu_source none;
  if (menu_line < 1 || menu_line > line_count()) {
    return none;
  }
  return sources_[static_cast<std::size_t>(menu_line - 1)];
}

bool menu_lines::reported(long long menu_line, finding_kind kind) const {
  return reported_.count({menu_line, kind}) > 0;
}

void menu_lines::mark_reported(long long menu_line, finding_kind kind) {
  reported_.emplace(menu_line, kind);
}

// Text and sources grow together here and nowhere else, so line_count() is the number of the line
// just written. The source must be added before note_encoding, which marks that number. `line`
// must hold no newline, or the numbers of later lines would no longer match the text.
void menu_lines::write_line(std::string_view line, const menu_source& from, std::string_view part,
                            sent how) {
  text_.append(line);
  text_ += '\n';
  sources_.push_back(from);
  note_encoding(line, from, part, how);
}

// Text sent as it stands reaches clients as it is, and each such line is
// said; a comment reaches none, and is said only where a check warns of it.
void menu_lines::note_encoding(std::string_view line, const menu_source& from,
                               std::string_view part, sent how) {
  // Once a line of whatever kind was not UTF-8, a comment that is not goes unsaid, while text that
  // is sent is still noted line by line.
  if (utf8_pieces().take(line, false) || (how == sent::never && utf8_broken_)) {
    return;
  }
  // Taken before the flag is set, as the text below needs the old state: the first such line alone
  // gets the words about the check.
  const bool first = !utf8_broken_;
  utf8_broken_ = true;
  if (first) {
    mark_reported(line_count(), finding_kind::not_utf8);
  }
  report_.add_made(from.file, from.line, import_note::not_utf8, [&] {
    const std::string what(part);
    std::string text;
    switch (how) {
      case sent::as_it_stands:
        text = what +
               " is not UTF-8: gophernicus converts only info text from Latin-1, and sends it as "
               "it stands; so does the menu, while clients read it as UTF-8";
        break;
      case sent::converted:
        text = what +
               " holds bytes that gophernicus's looser test takes for UTF-8 and sends as they "
               "stand; so does the menu, while to clients they are not UTF-8";
        break;
      case sent::never:
        text =
            "the line is not UTF-8, and the menu keeps it as it stands in a comment, which no "
            "client sees";
        break;
    }
    return first ? text +
                       "; dirbake --check warns of this line, the first of the menu that is "
                       "not UTF-8"
                 : text;
  });
}

// The value as a menu line can hold it: without Ctrl-Z and carriage
// returns, without the blanks it would lose anyway, and within its room.
std::string menu_lines::hold(std::string_view value, std::string_view subject, std::size_t room,
                             const menu_source& from) {
  // The order matters: a Ctrl-Z or carriage return taken out can bare a blank behind it, so "\r
  // =x" becomes " =x" and then "x". The size is measured last, so that bytes dropped anyway take
  // no room.
  const std::string what(subject);
  std::string held(value);
  if (held.find(ctrl_z) != std::string::npos) {
    report_.add(from.file, from.line, import_note::bytes_left_out,
                what +
                    " holds a Ctrl-Z, which gophernicus sends; a Ctrl-Z would end the menu, "
                    "so the menu leaves it out");
    held = without(held, ctrl_z);
  }
  if (held.find('\r') != std::string::npos) {
    report_.add(from.file, from.line, import_note::bytes_left_out,
                what +
                    " holds a carriage return, which gophernicus sends; a menu drops "
                    "carriage returns, so the menu leaves it out");
    held = without(held, '\r');
  }
  const std::size_t blanks = leading_separators(held);
  if (blanks > 0) {
    report_.add_made(from.file, from.line, import_note::blanks_lost, [&] {
      return what + " starts with " + quoted(std::string_view(held).substr(0, blanks)) +
             ", which gophernicus sends; a menu value loses its leading spaces, tabs and "
             "\"=\", so the menu's starts after them";
    });
    held.erase(0, blanks);
  }
  if (held.size() > room) {
    const std::size_t kept = cut_between_characters(held, room);
    report_.add(from.file, from.line, import_note::bytes_left_out,
                what + " is " + std::to_string(held.size()) + " bytes long; a menu holds " +
                    std::to_string(room) + " bytes of it, so the menu keeps its first " +
                    std::to_string(kept));
    held.resize(kept);
  }
  return held;
}

held_text menu_lines::info(std::string_view text, const menu_source& from,
                           std::string_view subject) {
  // Held to 508 bytes, the text makes a line of at most 510 with its ": ". Empty text is written
  // as ":" alone.
  std::string held = hold(text, subject, longest_info_text, from);
  write_line(held.empty() ? std::string(":") : ": " + held, from, subject, sent::converted);
  return {std::move(held), line_count()};
}

// Changes and reports nothing. A name may be trimmed by hold, but a changed type, selector, host
// or port would make a different item, so the first problem found is returned and item gives up
// the whole item.
std::string menu_lines::hold_problem(const menu_item& item) const {
  if (item.type.size() != 1) {
    return "the type " + quoted(item.type) + " is not one character";
  }
  const char type = item.type[0];
  if (separators.find(type) != std::string_view::npos) {
    return "the type " + quoted(item.type) + " is a character a menu value loses";
  }
  if (type == ctrl_z) {
    return "the type is a Ctrl-Z, which would end the menu";
  }
  if (type == '\r') {
    return "the type is a carriage return, which a menu drops";
  }
  std::string problem = value_problem("selector", item.selector, longest_menu_selector);
  // An empty host passes, as line_of can write it as the key alone.
  if (problem.empty() && !item.host.empty()) {
    problem = value_problem("host", item.host, longest_menu_host);
  }
  if (problem.empty() && item.port.size() > longest_menu_port) {
    problem = "the port " + quoted(item.port) + " is longer than the " +
              std::to_string(longest_menu_port) + " characters a menu holds";
  }
  return problem;
}

held_text menu_lines::item(const menu_item& item, std::string_view subject,
                           std::string_view original, const menu_source& from) {
  // Asked before a line is written, so that a refused item leaves no half of itself in the menu
  // and host_ stays as it was.
  const std::string problem = hold_problem(item);
  if (!problem.empty()) {
    report_.add(from.file, from.line, import_note::bytes_left_out,
                "a menu cannot hold this item as gophernicus sends it: " + problem +
                    "; the menu keeps the line as a comment");
    comment(original, from);
    // An empty text with menu_line 0 tells the caller that no line holds the name.
    return {};
  }
  held_text name{hold(item.name, subject, longest_menu_name, from), 0};
  write_line(line_of("name", name.text), from, subject,
             item.name_converted ? sent::converted : sent::as_it_stands);
  // Taken now, since the lines that follow raise the count: the caller is told the name's line,
  // not the item's last.
  name.menu_line = line_count();
  write_line(line_of("path", item.selector), from, "the selector", sent::as_it_stands);
  // hold_problem lets at most 506 bytes through, and "path " adds 5, which makes 511, one more
  // than menu_line_room. The line is marked so that the same finding of a check is known to have
  // been told.
  if (item.selector.size() == longest_menu_selector) {
    report_.add(from.file, from.line, import_note::menu_check,
                "the selector is " + std::to_string(longest_menu_selector) +
                    " bytes long, which fills its menu line to 511 characters: the compile "
                    "keeps it whole, though dirbake --check warns that the line is long");
    mark_reported(line_count(), finding_kind::long_line);
  }
  // After the path, which sets a type of its own.
  write_line(line_of("type", item.type), from, "the type", sent::as_it_stands);
  // For items on hosts a, a and b, the first and third get a host line. An empty host after a
  // differs from host_ and is written too, or the item would carry on with a.
  if (item.host != host_) {
    write_line(line_of("host", item.host), from, "the host", sent::as_it_stands);
    host_ = item.host;
  }
  // Each name line sets the port to 70.
  if (item.port != "70") {
    write_line(line_of("port", item.port), from, "the port", sent::as_it_stands);
  }
  return name;
}

void menu_lines::comment(std::string_view text, const menu_source& from) {
  // An empty text has no "#" of its own and becomes "# ", so even an empty line of the map gets a
  // line in the menu.
  const bool own = !text.empty() && text[0] == '#';
  std::string line = own ? std::string() : std::string("# ");
  std::string kept(text);
  if (kept.find(ctrl_z) != std::string::npos) {
    report_.add(from.file, from.line, import_note::bytes_left_out,
                "the line holds a Ctrl-Z, which would end the menu; its comment leaves it out");
    kept = without(kept, ctrl_z);
  }
  if (kept.find('\r') != std::string::npos) {
    report_.add(from.file, from.line, import_note::bytes_left_out,
                "the line holds a carriage return, which a menu drops; its comment leaves it out");
    kept = without(kept, '\r');
  }
  // A line that gets "# " has 508 bytes left, and one with its own "#" has all 510. The size is
  // tested after the removals above, so the cut counts only bytes that would be written.
  const std::size_t room = menu_line_room - line.size();
  if (kept.size() > room) {
    const std::size_t cut = cut_between_characters(kept, room);
    report_.add(from.file, from.line, import_note::bytes_left_out,
                "the line is " + std::to_string(kept.size()) +
                    " bytes long; its comment keeps the first " + std::to_string(cut) +
                    ", as a menu line holds " + std::to_string(menu_line_room) + " characters");
    kept.resize(cut);
  }
  // The part is left empty because the note for a line that is never sent does not name it.
  write_line(line + kept, from, "", sent::never);
}

}  // namespace dirbake
