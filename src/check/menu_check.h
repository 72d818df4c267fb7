// The menu checker: a menu read as a compile reads it, through the same text
// layer and the same rules, watching what they do for what compiles without
// a word into a menu that is probably not what was meant.
#ifndef DIRBAKE_CHECK_MENU_CHECK_H
#define DIRBAKE_CHECK_MENU_CHECK_H

#include <cstddef>

#include "check/check_report.h"
#include "check/finding.h"
#include "check/finding_list.h"
#include "check/item_listener.h"
#include "io/byte_sink.h"
#include "io/byte_source.h"

namespace dirbake {

// RFC 1436 asks for display strings of fewer than 70 characters.
constexpr std::size_t default_width_limit = 70;

struct check_settings {
  // The most display columns a name or an info text may take before clients
  // cut or wrap it.
  std::size_t width_limit = default_width_limit;
};

// Checks the whole menu, past an unrecognised key too, which changes
// nothing. The cache lines a compile would write go to `cache`; each item
// written is told to `listener`, where there is one. The report's memory is
// the same whatever the menu: a few findings of each kind, and the count of
// them all.
check_report check_menu(byte_source& menu, byte_sink& cache, item_listener* listener = nullptr,
                        const check_settings& settings = {});

}  // namespace dirbake

#endif  // DIRBAKE_CHECK_MENU_CHECK_H
