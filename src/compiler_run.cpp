#include "compiler_run.h"

#include <memory>
#include <new>

namespace dirbake {

namespace {

// The reader's block and the writer's buffers take more than a megabyte,
// more than some stacks hold, so they are allocated once for the run.
struct run_state {
  explicit run_state(byte_source& menu, byte_sink& cache) : reader(menu), writer(cache) {}
  menu_reader reader;
  cache_writer writer;
  menu_entry entry;
};

run_outcome apply_every_line(run_state& state) {
  run_outcome outcome;
  std::string_view piece;
  directive line;
  for (;;) {
    const read_status status = read_menu_line(state.reader, piece);
    if (status == read_status::end_of_file) {
      return outcome;
    }
    if (status == read_status::read_error) {
      outcome.result = run_result::read_error;
      return outcome;
    }
    ++outcome.line_number;
    if (split_directive(piece, line) &&
        apply_directive(state.entry, line, state.writer).meaning == keyword::unknown) {
      outcome.result = run_result::unrecognised_key;
      outcome.unrecognised_key.assign(line.key());
      return outcome;
    }
  }
}

}  // namespace

run_outcome compile_menu(byte_source& menu, byte_sink& cache) {
  const std::unique_ptr<run_state> state(new (std::nothrow) run_state(menu, cache));
  if (state == nullptr) {
    run_outcome outcome;
    outcome.result = run_result::out_of_memory;
    return outcome;
  }
  run_outcome outcome = apply_every_line(*state);
  if (outcome.result == run_result::compiled) {
    finish_menu(state->entry, state->writer);
  }
  // What was written before a failure is passed on too: the sink then holds
  // exactly what the run wrote, and the program deletes the file anyway.
  const bool written = state->writer.flush();
  if (!written && outcome.result == run_result::compiled) {
    outcome.result = run_result::write_error;
  }
  return outcome;
}

}  // namespace dirbake
