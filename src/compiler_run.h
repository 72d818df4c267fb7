// One pass over a menu: every line through the scanner and the directive
// processor, into the cache, with the line number the messages report.
#ifndef DIRBAKE_COMPILER_RUN_H
#define DIRBAKE_COMPILER_RUN_H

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

}  // namespace dirbake

#endif  // DIRBAKE_COMPILER_RUN_H
