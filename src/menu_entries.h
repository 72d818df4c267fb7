// The menu file's keywords and what they do: the item under construction,
// when an item is written, and the two kinds of cache line, each a Gopher
// menu line that ends in CR LF.
#ifndef DIRBAKE_MENU_ENTRIES_H
#define DIRBAKE_MENU_ENTRIES_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "bounded_text.h"
#include "cache_writer.h"
#include "directive.h"

namespace dirbake {

// The item under construction. Its fields carry over from one item to the
// next unless a directive changes them.
struct menu_entry {
  bounded_text<2> type;
  bounded_text<128> name;
  bounded_text<512> path;
  bounded_text<128> host;
  bounded_text<6> port;
  // A "name" line started this item and it is not written yet.
  bool pending = false;
};

enum class keyword : unsigned char { unknown, info, name, type, path, host, port };

// How a directive changed the entry's type.
enum class type_change : unsigned char {
  unchanged,
  // A "name" starts every item with no type.
  emptied,
  // A "type" line, which may also empty it.
  given,
  // A selector's first character stands in for a type not given.
  from_selector,
  // An empty selector names the top menu, whose type is 1.
  top_menu,
};

// What one directive did, for a reader of the menu that wants to know more
// than the cache shows.
struct directive_effect {
  keyword meaning = keyword::unknown;
  // The pending item's line was written before the directive changed any
  // field.
  bool entry_written = false;
  // The value was longer than its field, which kept its first bytes.
  bool value_cut = false;
  type_change type = type_change::unchanged;
};

// Applies one directive. A key that is no keyword changes and writes
// nothing, and comes back as `keyword::unknown`.
directive_effect apply_directive(menu_entry& entry, const directive& line, cache_writer& cache);

// Writes the item still pending at the end of the menu; returns whether there
// was one.
bool finish_menu(menu_entry& entry, cache_writer& cache);

// type and name, selector, host, port: separated by tabs.
void write_entry_line(cache_writer& cache, const menu_entry& entry);

// An information text that Gopher clients show as it stands.
void write_info_line(cache_writer& cache, std::string_view text);

// The keywords' spellings, in the order the table holds them.
std::vector<std::string_view> keyword_spellings();

}  // namespace dirbake

#endif  // DIRBAKE_MENU_ENTRIES_H
