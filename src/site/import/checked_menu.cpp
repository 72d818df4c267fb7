// A check of the new menu, heard line by line.
#include "site/import/checked_menu.h"

#include <string>
#include <utility>

#include "io/byte_sink.h"
#include "io/byte_source.h"

namespace dirbake {

namespace {

class discarding_sink : public byte_sink {
 public:
  bool write_bytes(const char*, std::size_t) override { return true; }
};

// What gophernicus sends for a line that the menu sends alike, though a
// check of the menu warns of it, by the kind of the check's finding.
std::string sent_alike(finding_kind kind) {
  switch (kind) {
    case finding_kind::empty_host:
      return "gophernicus sends this item with an empty host";
    case finding_kind::port_not_a_number:
      return "gophernicus sends this item with a port that is not a whole number from 1 to 65535";
    case finding_kind::type_unknown:
      return "gophernicus sends this item with a type that is no Gopher item type";
    case finding_kind::display_string_used_again:
      return "gophernicus sends this item with the name of an item above it";
    case finding_kind::host_ends_in_spaces:
      return "gophernicus sends this item with a host that ends in spaces";
    case finding_kind::tab_in_value:
      return "gophernicus sends this line with a tab in its text, which splits it";
    case finding_kind::empty_selector:
      return "gophernicus sends this item with an empty selector, which pygopherd reads "
             "otherwise";
    default:
      return "";
  }
}

// The kinds of finding the import judges on every line it writes, as the
// check does: a line of the check's that sums up more of them says nothing
// the import has not said, in its own bound.
bool judged_on_every_line(finding_kind kind) {
  switch (kind) {
    case finding_kind::long_line:
    case finding_kind::name_too_wide:
    case finding_kind::info_text_too_wide:
    case finding_kind::not_utf8:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Said in the map's terms where the kind is one an import can lead to.
void report_check_of(const menu_lines& menu, const check_settings& check, import_report& report) {
  string_source source(menu.text());
  discarding_sink cache;
  const check_report checked = check_menu(source, cache, nullptr, check);
  const auto note = [&report](const menu_source& from, std::string text) {
    report.add(from.file, from.line, import_note::menu_check, std::move(text));
  };
  for (const finding& found : checked.findings) {
    const bool said =
        found.line > 0 ? menu.reported(found.line, found.kind) : judged_on_every_line(found.kind);
    if (said) {
      continue;
    }
    const menu_source from = menu.source_of(found.line);
    const std::string alike = found.line > 0 ? sent_alike(found.kind) : std::string();
    if (!alike.empty()) {
      note(from, alike + "; the menu does the same, and dirbake --check warns of it");
    } else if (found.line > 0) {
      note(from, "dirbake --check warns of line " + std::to_string(found.line) +
                     " of the menu, which this line makes: " + found.text);
    } else {
      note(from, "dirbake --check warns of the menu: " + found.text);
    }
  }
}

}  // namespace dirbake
