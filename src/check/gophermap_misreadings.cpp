// The rules by which pygopherd and gophernicus misread a cache line.
#include "check/gophermap_misreadings.h"

#include <string>

#include "check/shown_text.h"

namespace dirbake {

namespace {

// The characters at the start of a line that gophernicus takes for its own.
constexpr std::string_view gophernicus_directive_starts = "#.=!-:*~%";

std::string what_gophernicus_takes_it_for(char start) {
  switch (start) {
    case '#':
      return "a comment";
    case '.':
      return "the end of the menu";
    default:
      return "one of its own directives";
  }
}

// pygopherd takes an empty selector for the display string, and gophernicus
// for something else again; both serve "/" as the top.
void check_empty_selector(const written_item& item, finding_list& findings) {
  if (!item.selector.empty() || !selector_is_followed(item.type)) {
    return;
  }
  findings.add(finding_kind::empty_selector, severity::warning, item.line, [&] {
    return "the item " + quoted(item.display_string) +
           " has an empty selector, which pygopherd reads as the item's name; for the top of "
           "this server or another, write \"type 1\" and \"path /\"";
  });
}

// The cache line starts with the type, or with the display string where
// there is no type.
void check_line_start(const written_item& item, finding_list& findings) {
  const std::string_view start = item.type.empty() ? item.display_string : item.type;
  if (start.empty() || gophernicus_directive_starts.find(start[0]) == std::string_view::npos) {
    return;
  }
  findings.add(finding_kind::server_directive, severity::warning, item.line, [&] {
    const std::string character = quoted(start.substr(0, 1));
    const std::string taken_for =
        ", which gophernicus takes for " + what_gophernicus_takes_it_for(start[0]);
    const std::string name = quoted(item.display_string);
    if (item.type.empty()) {
      return "the item " + name + " has no type, so its cache line starts with the " + character +
             " of its name" + taken_for + "; add a type line after its name";
    }
    return "the item " + name + " has the type " + quoted(item.type) +
           ", so its cache line starts with " + character + taken_for +
           "; give it another type with a type line after its name";
  });
}

}  // namespace

bool selector_is_followed(std::string_view type) {
  return type.empty() || (type[0] != 'i' && type[0] != '3');
}

void check_gophermap_misreadings(const written_item& item, finding_list& findings) {
  check_empty_selector(item, findings);
  check_line_start(item, findings);
}

}  // namespace dirbake
