// The conversion of a map's lines: gophernicus's reading of each line on
// one side, the menu's rules on the other, and then a check of the menu
// made, so that what a check would warn of is said here first.
#include "site/import/gophermap_import.h"

#include <utility>

#include "check/display_width.h"
#include "check/shown_text.h"
#include "site/import/checked_menu.h"
#include "site/import/gophermap_line.h"
#include "site/import/menu_lines.h"

namespace dirbake {

namespace {

// gophernicus reads an included map only this many levels below the
// gophermap.
constexpr int deepest_include = 4;

// A line that matters only to a listing, held back until a "*" is met. `text` is a string of its
// own because the bytes of an included map are gone once `import_include` returns.
struct listing_setting {
  menu_source from;
  map_line_kind kind;
  std::string text;
};

// How the reading of one map ended. `too_large` gives up the whole import, through all levels of
// includes, while the others end just the map they were met in.
enum class map_end { end_of_file, stop, listing, too_large };

// Turns one gophermap and the maps it includes into one menu. `import_map` reads lines and settles
// what ends or nests a map, and `import_line` converts the rest; both go through the same `menu_`,
// report and byte count, so an included map's lines land in the menu where its include line stood.
// It serves a single import, since its counts and flags are never reset.
class map_importer {
 public:
  map_importer(const server_settings& server, include_source& includes, const import_limits& limits,
               const check_settings& check, std::size_t bytes_read, gophermap_import& result)
      : server_(server),
        includes_(includes),
        limits_(limits),
        check_(check),
        result_(result),
        menu_(result.report),
        bytes_read_(bytes_read) {}

  // `file` is the map's index in `result_.files` and `depth` its level, 0 for the gophermap
  // itself. Calls itself through `import_include`.
  map_end import_map(std::string_view bytes, std::size_t file, int depth);
  const menu_lines& menu() const { return menu_; }
  std::string take_menu() { return menu_.text(); }
  std::vector<menu_source> take_sources() { return menu_.sources(); }

 private:
  void note(const menu_source& from, import_note kind, std::string text) {
    result_.report.add(from.file, from.line, kind, std::move(text));
  }
  void note_reading(const gophermap_line& line, const menu_source& from);
  void import_line(const map_line& parsed, std::string_view original, const menu_source& from);
  std::string info_text(std::string_view text, const char* subject, const menu_source& from);
  void note_width(std::string_view subject, std::string_view served, const held_text& held,
                  bool cut_by_server, finding_kind kind, const menu_source& from);
  void import_item(const map_item& item, std::string_view original, const menu_source& from);
  bool import_include(std::string_view name, std::string_view original, const menu_source& from,
                      int depth);
  void import_listing(std::string_view original, const menu_source& from);
  void made_when_asked(const char* what, std::string_view original, const menu_source& from);

  // The references are the caller's objects and must outlive the importer. `menu_` is given the
  // report inside `result_`, so its notes and those of `note` end up together.
  const server_settings& server_;
  include_source& includes_;
  const import_limits& limits_;
  const check_settings& check_;
  gophermap_import& result_;
  menu_lines menu_;
  // Counts the gophermap and each included map, again each time one is included, so maps that
  // include each other many times over still run into the limit.
  std::size_t bytes_read_;
  bool too_large_ = false;
  std::vector<listing_setting> listing_settings_;
};

void map_importer::note_reading(const gophermap_line& line, const menu_source& from) {
  // Only the first piece of a line that was split is noted; a later piece has `continues` set and
  // would repeat the same note.
  if (line.goes_on && !line.continues) {
    note(from, import_note::split_line,
         "the line does not fit gophernicus's buffer of " +
             std::to_string(gophernicus_line_capacity) +
             " bytes with its line end, and gophernicus reads the rest as further lines; so does "
             "the menu");
  }
  if (line.cut_at_nul) {
    note(from, import_note::bytes_left_out,
         "the line holds a NUL byte, and gophernicus ignores the rest of the line; so does the "
         "menu");
  }
  if (line.cut_at_carriage_return) {
    note(from, import_note::bytes_left_out,
         "gophernicus ignores the line from its last carriage return on; so does the menu");
  }
}

map_end map_importer::import_map(std::string_view bytes, std::size_t file, int depth) {
  gophermap_reader reader(bytes);
  gophermap_line line;
  while (reader.next(line)) {
    // Tested before each line, the first of an included map too, so that nested includes cannot go
    // on growing the menu once it is past its limit.
    if (menu_.text().size() > limits_.most_menu_bytes || too_large_) {
      too_large_ = true;
      return map_end::too_large;
    }
    const menu_source from{file, line.number};
    // Lines of included maps number from their own start and would spoil the count of the
    // gophermap's lines.
    if (depth == 0) {
      result_.lines_read = line.number;
    }
    note_reading(line, from);
    const map_line parsed = parse_map_line(line.text);
    if (parsed.kind == map_line_kind::stop || parsed.kind == map_line_kind::listing) {
      // Neither the line nor what follows it in the include reaches the menu, and nothing is
      // noted. A "*" in an include thus never becomes a listing here.
      if (depth > 0) {
        // The include ends there; the map that included it goes on.
        return map_end::stop;
      }
      if (parsed.kind == map_line_kind::listing) {
        import_listing(line.text, from);
        return map_end::listing;
      }
      // Counted only for the gophermap's own end, and noted only if something is lost: a "." on
      // the last line leaves 0 unread and needs no note.
      const std::size_t unread = reader.lines_left();
      if (unread > 0) {
        note(from, import_note::never_read,
             "gophernicus ends the map at a line that starts with \".\", and never reads the " +
                 std::to_string(unread) +
                 (unread == 1 ? " line after it; the menu leaves it out"
                              : " lines after it; the menu leaves them out"));
      }
      return map_end::stop;
    }
    if (parsed.kind == map_line_kind::include) {
      // False comes back only when a size limit was passed; an include that is left out or cannot
      // be read still lets this map go on.
      if (!import_include(parsed.text, line.text, from, depth)) {
        return map_end::too_large;
      }
      continue;
    }
    import_line(parsed, line.text, from);
  }
  return map_end::end_of_file;
}

void map_importer::import_line(const map_line& parsed, std::string_view original,
                               const menu_source& from) {
  switch (parsed.kind) {
    case map_line_kind::comment:
      menu_.comment(original, from);
      return;
    case map_line_kind::title: {
      // gophernicus sends a title as an info line with the selector
      // "TITLE", which an item of type i gives exactly.
      const std::string text = info_text(parsed.text, "the title", from);
      const menu_item title{"i", text, "TITLE", "null.host", "1", true};
      // The menu takes the item first and hands back the text it holds, since the note compares
      // two texts: `text` as gophernicus would count it and the held one as a client would show
      // it.
      note_width("the title", text, menu_.item(title, "the title", original, from), true,
                 finding_kind::name_too_wide, from);
      return;
    }
    case map_line_kind::info: {
      const std::string text = info_text(parsed.text, "the info text", from);
      note_width("the info text", text, menu_.info(text, from), true,
                 finding_kind::info_text_too_wide, from);
      return;
    }
    case map_line_kind::item:
      import_item(parsed.item, original, from);
      return;
    case map_line_kind::hidden_file:
    case map_line_kind::type_for_extension:
      // They matter only to a listing, which a "*" further on may ask for.
      listing_settings_.push_back({from, parsed.kind, std::string(parsed.text)});
      // The line goes into the menu as a comment now, whether or not a "*" follows; the note about
      // it waits for `import_listing`, as without a listing the setting has no effect to report.
      menu_.comment(original, from);
      return;
    case map_line_kind::user_list:
      made_when_asked("lists the users who have a folder of their own", original, from);
      return;
    case map_line_kind::virtual_host_list:
      made_when_asked("lists the virtual hosts it serves", original, from);
      return;
    // `import_map` deals with these three before it calls here; they are named so that the switch
    // covers them without a default.
    case map_line_kind::include:
    case map_line_kind::listing:
    case map_line_kind::stop:
      break;
  }
}

void map_importer::made_when_asked(const char* what, std::string_view original,
                                   const menu_source& from) {
  note(from, import_note::made_when_asked,
       std::string("gophernicus ") + what +
           " here, each time the menu is asked for; the menu gets the line as a comment");
  menu_.comment(original, from);
}

// Info text and titles go through gophernicus's conversion.
std::string map_importer::info_text(std::string_view text, const char* subject,
                                    const menu_source& from) {
  // The converted text is returned in either case, and the note is made only when conversion
  // changed a byte, so text that was already UTF-8 passes silently.
  std::string converted = gophernicus_utf8(text);
  if (converted != text) {
    note(from, import_note::converted,
         std::string(subject) +
             " is not UTF-8: gophernicus takes its other bytes for Latin-1 and sends them as "
             "UTF-8, and so does the menu");
  }
  return converted;
}

// Two widths meet here: gophernicus cuts info text and titles to its
// width, counted in its characters, where the menu cuts nothing; and
// clients cut or wrap a text wider than the check's limit, counted in
// columns as the check counts them, of the text as the menu holds it. One
// line says both, and stands for the check's warning.
void map_importer::note_width(std::string_view subject, std::string_view served,
                              const held_text& held, bool cut_by_server, finding_kind kind,
                              const menu_source& from) {
  // Lines of the menu count from 1, so 0 means there is no line to speak of, and a width note or a
  // mark would point nowhere.
  if (held.menu_line == 0) {
    return;
  }
  // Names of items are passed with `cut_by_server` false: their count stays 0, so only the
  // clients' limit can be exceeded.
  const std::size_t characters = cut_by_server ? gophernicus_characters(served) : 0;
  const bool server_cuts = characters > gophernicus_default_width;
  // The byte count is a cheap first test: with a limit of 70, a text of 60 bytes is settled
  // without measuring it, while one of 80 bytes is measured, as its characters may take fewer
  // columns.
  const std::size_t limit = check_.width_limit;
  // No character takes more columns than it has bytes.
  const bool too_wide = held.text.size() > limit && display_columns(held.text) > limit;
  if (!server_cuts && !too_wide) {
    return;
  }
  // The mark keeps `report_check_of` from saying the same thing again. It is set only when the
  // text is too wide by the check's own limit; a cut by the server alone is no finding of the
  // check.
  if (too_wide) {
    menu_.mark_reported(held.menu_line, kind);
  }
  // The text is passed as a function that builds it. It captures by reference, so it must not be
  // kept beyond this call.
  result_.report.add_made(from.file, from.line, import_note::width, [&] {
    const std::string what(subject);
    const std::string columns = std::to_string(display_columns(held.text));
    const std::string shown = std::to_string(limit);
    if (!server_cuts) {
      return what + " is " + columns +
             " columns wide: gophernicus does not cut it to a width, nor does the menu, and "
             "clients cut or wrap it beyond " +
             shown + "; dirbake --check warns of it";
    }
    const std::string cut = what + " has " + std::to_string(characters) +
                            " characters: gophernicus cuts it to its width, " +
                            std::to_string(gophernicus_default_width) +
                            " unless -w sets another (at most " +
                            std::to_string(gophernicus_widest) + "); the menu does not, and ";
    // Being cut by the server does not mean being too wide for clients: characters and columns are
    // counted differently and against different limits, so both endings can occur.
    return too_wide ? cut + "clients cut or wrap its " + columns + " columns beyond " + shown +
                          "; dirbake --check warns of it"
                    : cut + "its " + columns + " columns are within " + shown;
  });
}

void map_importer::import_item(const map_item& item, std::string_view original,
                               const menu_source& from) {
  menu_item served;
  served.type = std::string(1, item.type);
  served.name = std::string(item.name);
  served.selector = std::string(item.selector);
  // Host and port fall back separately: a line may name a host and no port, and then gets the
  // server's port.
  served.host = item.has_host ? std::string(item.host) : server_.host;
  served.port = item.has_port ? gophernicus_port(item.port) : server_.port;
  // A line that names a host, even the server's own, is sent as it stands.
  const bool stands =
      item.has_host || item.selector.substr(0, 4) == "URL:" || item.selector.substr(0, 1) == "/";
  // A relative selector goes after the folder's: with "/sub/" as the folder selector, "a.txt"
  // becomes "/sub/a.txt", and an empty one becomes "/sub/" itself. "/a.txt" and selectors starting
  // with "URL:" stay as they are.
  if (!stands) {
    served.selector = server_.folder_selector + served.selector;
  }
  note_width("the name", served.name, menu_.item(served, "the name", original, from), false,
             finding_kind::name_too_wide, from);
}

bool map_importer::import_include(std::string_view name, std::string_view original,
                                  const menu_source& from, int depth) {
  // The gophermap is at depth 0, so an include on a map at depth 3 is still read, as level 4, and
  // one on a map at depth 4 is not. This also ends a map that includes itself.
  if (depth + 1 > deepest_include) {
    note(from, import_note::include_left_out,
         "gophernicus includes maps only " + std::to_string(deepest_include) +
             " levels deep, so it ignores this line; the menu gets it as a comment");
    menu_.comment(original, from);
    return true;
  }
  // The comparison keeps the unsigned subtraction from wrapping round. With 100 bytes allowed and
  // 70 read the budget is 30; with 100 read it is 0, and only an empty map still fits.
  const std::size_t budget =
      bytes_read_ < limits_.most_bytes_read ? limits_.most_bytes_read - bytes_read_ : 0;
  included_map included = includes_.fetch(name, budget);
  switch (included.what) {
    case included_map::kind::program:
      note(from, import_note::made_when_asked,
           "gophernicus " + included.reason +
               " each time the menu is asked for, and reads what it prints as a map; the menu "
               "gets the line as a comment");
      menu_.comment(original, from);
      return true;
    case included_map::kind::left_out:
      note(from, import_note::include_left_out,
           "gophernicus includes " + quoted(name) + " here, but the import does not read it: " +
               included.reason + "; the menu gets the line as a comment");
      menu_.comment(original, from);
      return true;
    case included_map::kind::map:
      break;
  }
  // More bytes than the budget means the limit is passed, and the import is given up rather than
  // finished with part of a map.
  if (included.bytes.size() > budget) {
    too_large_ = true;
    return false;
  }
  bytes_read_ += included.bytes.size();
  // Written before the included map is read, so that the comment stands above the lines the
  // include brings in.
  menu_.comment(original, from);
  // The size before the push is the index the new name gets. The gophermap's own name was put in
  // first, so it has index 0 and the first include 1; each line's `menu_source` refers to its file
  // by this index.
  const std::size_t file = result_.files.size();
  result_.files.push_back(std::move(included.shown_name));
  // A "." or "*" in the included map ends that map only, so just `too_large` is passed on as a
  // failure.
  return import_map(included.bytes, file, depth + 1) != map_end::too_large;
}

void map_importer::import_listing(std::string_view original, const menu_source& from) {
  // Holds the settings met so far, those from included maps too, each noted at its own line and
  // file rather than at the "*". Settings after the "*" are never read, as it ends the gophermap.
  for (const listing_setting& setting : listing_settings_) {
    const std::string star = "the \"*\" on line " + std::to_string(from.line);
    if (setting.kind == map_line_kind::hidden_file) {
      note(setting.from, import_note::listing_setting,
           "gophernicus leaves " + quoted(setting.text) + " out of the listing that " + star +
               " makes; the menu has no listing, and gets the line as a comment");
    } else {
      note(setting.from, import_note::listing_setting,
           "gophernicus sets the type of files by their ending in the listing that " + star +
               " makes; the menu has no listing, and gets the line as a comment");
    }
  }
  made_when_asked("lists the folder's files and folders", original, from);
}

}  // namespace

gophermap_import import_gophermap(std::string_view gophermap, const server_settings& server,
                                  include_source& includes, const import_limits& limits,
                                  const check_settings& check) {
  gophermap_import result;
  // Must come before the importer runs: index 0 is taken to mean the gophermap itself.
  result.files.emplace_back("gophermap");
  // Refused before any line is read; the result then has no menu and `complete` is false, just as
  // when a limit is passed later on.
  if (gophermap.size() > limits.most_bytes_read) {
    result.complete = false;
    return result;
  }
  // The gophermap's own size is passed as already read, so its includes share what is left of one
  // limit.
  map_importer importer(server, includes, limits, check, gophermap.size(), result);
  if (importer.import_map(gophermap, 0, 0) == map_end::too_large) {
    result.complete = false;
    return result;
  }
  // The check needs the importer's record of which findings were reported and which map line each
  // menu line came from, so it runs before the menu's text and sources are taken.
  report_check_of(importer.menu(), check, result.report);
  result.menu = importer.take_menu();
  result.menu_sources = importer.take_sources();
  // Sorted last, since the notes do not come in line order: listing settings are noted only at the
  // "*", and the check adds its findings after all lines are converted.
  result.report.sort_by_line();
  return result;
}

}  // namespace dirbake
