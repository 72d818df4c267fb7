// One pass over a menu: every line through the text layer, the split and the
// keyword rules, into the cache, with the line number the messages report.
#ifndef DIRBAKE_COMPILER_RUN_H
#define DIRBAKE_COMPILER_RUN_H

#include <string_view>

#include "io/byte_sink.h"
#include "io/byte_source.h"
#include "menu_entries.h"
#include "menu_text.h"

namespace dirbake {

enum class run_result { compiled, unrecognised_key, read_error, write_error, out_of_memory };

struct run_outcome {
  run_result result = run_result::compiled;
  // Pieces read: all of them after a full run, up to the failing one after an
  // unrecognised key.
  long long line_number = 0;
  // With an unrecognised key: that key, lower-cased and without its value.
  bounded_text<line_piece_capacity> unrecognised_key;
};

// Compiles the whole menu from `menu` into `cache`. Stops at the first
// unrecognised key and at a read error; after a failed write it reads on,
// so that a later unrecognised key is still the one reported. Reads and
// writes nothing when its buffers, more than a megabyte, cannot be had.
run_outcome compile_menu(byte_source& menu, byte_sink& cache);

// What a reader of the menu other than the cache, such as the checker, sees
// of a run: each piece before and after the rules take it.
class line_observer {
 public:
  virtual ~line_observer() = default;
  // A piece was read, with the text `piece`; `entry` is the item as it
  // stands before the piece.
  virtual void piece_read(std::string_view piece, const piece_facts& facts,
                          const menu_entry& entry) = 0;
  // The piece's directive, or null for a blank line or a comment, and what
  // it did to `entry`.
  virtual void piece_applied(const directive* line, const directive_effect& effect,
                             const menu_entry& entry) = 0;
  // The first unrecognised key: the cache holds what a compile writes.
  virtual void compile_failed() = 0;
  // The end of the menu: `written` tells whether the item `before` was still
  // pending and has been written. `reader` may be asked about the rest of
  // the file.
  virtual void menu_ended(const menu_entry& before, bool written, menu_reader& reader) = 0;
};

// Runs the menu as compile_menu does, with `observer` watching every piece.
// It goes on past unrecognised keys, which change nothing, to the end of the
// menu or a read error; the outcome is still the compile's.
run_outcome watch_menu(byte_source& menu, byte_sink& cache, line_observer& observer);

}  // namespace dirbake

#endif  // DIRBAKE_COMPILER_RUN_H
