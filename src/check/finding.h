// One thing a check found in a menu: where, how serious, what, and of which
// kind, so that a menu that makes many alike can be summed up.
#ifndef DIRBAKE_CHECK_FINDING_H
#define DIRBAKE_CHECK_FINDING_H

#include <cstddef>
#include <string>

namespace dirbake {

enum class severity { warning, error };

// Kinds kept free, after the checker's own, for the layers above it.
constexpr std::size_t kinds_of_layers_above = 16;

// Findings of one kind say the same about different lines.
enum class finding_kind : unsigned char {
  // Made where no kind was named, such as outside the checker.
  other,
  // Errors: a compile of the menu would fail.
  menu_not_opened,
  menu_unreadable,
  out_of_memory,
  unrecognised_key,
  // Warnings about the lines as the text layer reads them.
  long_line,
  nul_byte,
  text_after_end_mark,
  not_utf8,
  // Warnings about a value on its line.
  value_cut,
  tab_in_value,
  host_ends_in_spaces,
  port_not_a_number,
  no_effect,
  info_text_loses_its_start,
  name_too_wide,
  info_text_too_wide,
  // Warnings about an item as it is written.
  empty_host,
  type_missing,
  type_of_two_characters,
  type_unknown,
  display_string_used_again,
  display_strings_not_all_remembered,
  selector_carried_over,
  // Warnings about cache lines that a server misreads as a gophermap.
  empty_selector,
  server_directive,
  // The layers above the checker, such as a check of the links, name their
  // kinds from here on, with kind_of_layer_above; the checker knows none of
  // them.
  first_kind_of_layers_above,
  count_of_kinds = first_kind_of_layers_above + kinds_of_layers_above
};

constexpr std::size_t number_of_kinds = static_cast<std::size_t>(finding_kind::count_of_kinds);

// A layer's kind by its number among the layers' kinds, from 0; each layer
// takes numbers of its own.
constexpr finding_kind kind_of_layer_above(std::size_t number) {
  return static_cast<finding_kind>(
      static_cast<std::size_t>(finding_kind::first_kind_of_layers_above) + number);
}

struct finding {
  // The line as an editor counts lines, which end at line feeds; 0 for the
  // file as a whole.
  long long line = 0;
  severity level = severity::warning;
  // Names what is wrong and what to do; text from the menu in it is shown
  // escaped.
  std::string text;
  finding_kind kind = finding_kind::other;
};

}  // namespace dirbake

#endif  // DIRBAKE_CHECK_FINDING_H
