// A gophermap turned into a menu that compiles to the lines gophernicus
// sends for the map's folder, and a report of what the menu cannot carry
// over. Fed bytes: the maps it includes come from an include_source, so
// the conversion itself opens no file.
#ifndef DIRBAKE_SITE_IMPORT_GOPHERMAP_IMPORT_H
#define DIRBAKE_SITE_IMPORT_GOPHERMAP_IMPORT_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "check/menu_check.h"
#include "site/import/import_report.h"
#include "site/import/menu_lines.h"

namespace dirbake {

// The server's own settings that the map's lines are read with.
struct server_settings {
  // -h and -p: the host and port of a line that gives none.
  std::string host;
  std::string port = "70";
  // The folder's own selector, ending in "/": "/" for the top, "/phlog/"
  // below it, "/~alice/" for a user's folder. A relative selector goes
  // after it.
  std::string folder_selector = "/";
};

// What a line "=NAME" leads to.
struct included_map {
  enum class kind : unsigned char {
    // A map the server reads in the line's place.
    map,
    // Something the server runs, or hands to the shell.
    program,
    // A map that is not read: `reason` says why.
    left_out,
  };
  kind what = kind::left_out;
  std::string bytes;
  // For a program, what the server does ("runs it"); for a map left out,
  // why it is.
  std::string reason;
  // How findings in the map name it, as the user would find it.
  std::string shown_name;
};

class include_source {
 public:
  virtual ~include_source() = default;
  // `name` is the text after "=", as the line has it. `budget` is how many
  // bytes a map may still have; a larger one is left out.
  virtual included_map fetch(std::string_view name, std::size_t budget) = 0;
};

struct import_limits {
  // The gophermap and every map it includes, together.
  std::size_t most_bytes_read = 16 * 1024 * 1024;
  std::size_t most_menu_bytes = 64 * 1024 * 1024;
};

struct gophermap_import {
  // False when the map or its menu grew beyond the limits; nothing else
  // stops an import.
  bool complete = true;
  std::string menu;
  // Where each line of the menu comes from, the first line first.
  std::vector<menu_source> menu_sources;
  // The lines of the gophermap itself that the server reads.
  long long lines_read = 0;
  import_report report;
  // The maps the findings name: the gophermap first, then each include as
  // `shown_name` has it.
  std::vector<std::string> files;
};

// `check` is what a check of the new menu is to be read with, its width
// above all: the report says first what that check would warn of.
gophermap_import import_gophermap(std::string_view gophermap, const server_settings& server,
                                  include_source& includes, const import_limits& limits = {},
                                  const check_settings& check = {});

}  // namespace dirbake

#endif  // DIRBAKE_SITE_IMPORT_GOPHERMAP_IMPORT_H
