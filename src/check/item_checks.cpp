// What is found about an item as a whole, reported on the line of its name.
#include "check/item_checks.h"

#include <string>
#include <string_view>

#include "check/gophermap_misreadings.h"
#include "check/shown_text.h"

namespace dirbake {

namespace {

// The item types of RFC 1436 and the ones later clients know.
constexpr std::string_view known_types =
    "0123456789+TgI"
    "ihsdpPrXcM;<:";

// Ends a type finding with where the type came from, so the user knows which line to change. The
// line is that of the directive that last changed the type, which can lie above the item's name
// line.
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
    // Neither case has a line worth pointing to, so both fall through to the general advice below
    // the switch.
    case type_change::emptied:
    case type_change::unchanged:
      break;
  }
  return "add a type line after the item's name";
}

void check_host(const written_item& item, finding_list& findings) {
  if (item.host.empty()) {
    // The lambda runs inside add, and only while the kind has room: from the 21st empty host on,
    // the finding is counted but no text is built. Capturing by reference is fine because add
    // doesn't store the lambda.
    findings.add(finding_kind::empty_host, severity::warning, item.line, [&] {
      return "the item " + quoted(item.display_string) +
             " is written with an empty host; add a host line";
    });
  }
}

// An item gets at most one finding about its type. The empty case has to come first, since the
// last branch reads type[0].
void check_type(const written_item& item, const type_origin& origin, finding_list& findings) {
  const std::string_view type = item.type;
  const long long line = item.line;
  if (type.empty()) {
    findings.add(finding_kind::type_missing, severity::warning, line, [&] {
      return "the item " + quoted(item.display_string) +
             " has no type, so clients take the first character of its name for one; add a "
             "type line after its name";
    });
  } else if (type.size() != 1) {
    // A longer type is reported here even if its first character is a known type, and that
    // character is not looked up as well.
    findings.add(finding_kind::type_of_two_characters, severity::warning, line, [&] {
      return "the type " + quoted(type) + " of the item " + quoted(item.display_string) +
             " has two characters, and clients read only the first; " + origin_text(origin);
    });
  } else if (known_types.find(type[0]) == std::string_view::npos) {
    findings.add(finding_kind::type_unknown, severity::warning, line, [&] {
      return quoted(type) + ", the type of the item " + quoted(item.display_string) +
             ", is no Gopher item type; " + origin_text(origin);
    });
  }
}

// A path line carries over to the items below it, which is seldom meant
// for one that belonged to an earlier item.
void check_selector(const written_item& item, const selector_origin& origin,
                    finding_list& findings) {
  if (item.has_own_selector || !origin.given_in_an_item || !selector_is_followed(item.type)) {
    return;
  }
  findings.add(finding_kind::selector_carried_over, severity::warning, item.line, [&] {
    return "the item " + quoted(item.display_string) +
           " has no path line of its own and takes the selector " + quoted(item.selector) +
           " from line " + std::to_string(origin.line) + "; add a path line after its name";
  });
}

}  // namespace

// The origins must still be those of the item being written, so the caller runs this before it
// takes in the line that ended the item. Findings on one line keep the order of these calls, as
// the later sort is stable.
void item_checks::check(const written_item& item, const type_origin& type,
                        const selector_origin& selector, finding_list& findings) {
  check_host(item, findings);
  check_type(item, type, findings);
  check_display_string(item, findings);
  check_selector(item, selector, findings);
  check_gophermap_misreadings(item, findings);
}

// Call it once per item: remember also stores the string, so a second call would report the item
// as a repeat of itself.
void item_checks::check_display_string(const written_item& item, finding_list& findings) {
  const display_string_memory::recall recall =
      display_strings_.remember(item.display_string, item.line);
  // Lines count from 1, so 0 is free to mean that no earlier item was found.
  if (recall.earlier_line != 0) {
    findings.add(finding_kind::display_string_used_again, severity::warning, item.line, [&] {
      return "the display string " + quoted(item.display_string) +
             " is used again, after the item on line " + std::to_string(recall.earlier_line) +
             "; give each item a name of its own";
    });
  }
  if (recall.first_left_out) {
    findings.add(
        finding_kind::display_strings_not_all_remembered, severity::warning, item.line, [] {
          return "the menu has more than " + std::to_string(display_string_memory::capacity) +
                 " different display strings, and from this one on only the first " +
                 std::to_string(display_string_memory::capacity) +
                 " are checked for being used again";
        });
  }
}

}  // namespace dirbake
