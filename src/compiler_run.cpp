#include "compiler_run.h"

#include <cstdlib>
#include <memory>
#include <new>

#if defined(_WIN32)
#include <malloc.h>
#endif

namespace dirbake {

namespace {

// The reader's blocks and the writer's buffers take more than a megabyte,
// more than some stacks hold, so they are allocated once for the run.
struct run_state {
  explicit run_state(byte_source& menu, byte_sink& cache) : reader(menu), writer(cache) {}
  menu_reader reader;
  cache_writer writer;
  menu_entry entry;
};

// The state is over-aligned, and the C++ runtime's nothrow form of an
// aligned new throws and catches inside: short of memory, it may have no
// room left for the exception either, and ends the program. The memory is
// asked of the C library instead, which just says no.
void* aligned_memory(std::size_t size, std::size_t alignment) {
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
#if defined(_WIN32)
  return _aligned_malloc(rounded, alignment);
#else
  return std::aligned_alloc(alignment, rounded);
#endif
}

void release_aligned_memory(void* memory) {
#if defined(_WIN32)
  _aligned_free(memory);
#else
  std::free(memory);
#endif
}

// Each thread keeps the memory of its last run for its next. Given back
// after every menu, it would be pinned by what a site's walk allocates
// between two runs on the same thread, and the heap would grow by a run's
// memory for every folder.
struct spare_memory {
  void* block = nullptr;
  ~spare_memory() { release_aligned_memory(block); }
};

#if defined(_WIN32)
// mingw-w64 runs the destructor of a thread-local object after it has let
// the object's storage go, so there each run takes its memory anew.
void* take_spare_memory() {
  return nullptr;
}
bool keep_as_spare(void*) {
  return false;
}
#else
thread_local spare_memory spare;

void* take_spare_memory() {
  void* block = spare.block;
  spare.block = nullptr;
  return block;
}
bool keep_as_spare(void* block) {
  if (spare.block != nullptr) {
    return false;
  }
  spare.block = block;
  return true;
}
#endif

struct state_release {
  void operator()(run_state* state) const {
    state->~run_state();
    if (!keep_as_spare(state)) {
      release_aligned_memory(state);
    }
  }
};

run_state* make_run_state(byte_source& menu, byte_sink& cache) {
  void* memory = take_spare_memory();
  if (memory == nullptr) {
    memory = aligned_memory(sizeof(run_state), alignof(run_state));
  }
  return memory == nullptr ? nullptr : new (memory) run_state(menu, cache);
}

void note_unrecognised_key(run_outcome& outcome, long long line_number, const directive& line) {
  outcome.result = run_result::unrecognised_key;
  outcome.line_number = line_number;
  outcome.unrecognised_key.assign(line.key());
}

// The one place where a line meets the rules, so that a compile and a check
// take every line the same way, and the compile loses nothing to the check.
run_outcome apply_every_line(run_state& state, line_observer* observer) {
  run_outcome outcome;
  long long line_number = 0;
  std::string_view piece;
  directive line;
  for (;;) {
    const read_status status = read_menu_line(state.reader, piece);
    if (status != read_status::piece) {
      if (status == read_status::read_error && outcome.result == run_result::compiled) {
        outcome.result = run_result::read_error;
      }
      break;
    }
    ++line_number;
    if (observer != nullptr) {
      observer->piece_read(piece, state.reader.last_piece(), state.entry);
    }
    const bool has_directive = split_directive(piece, line);
    directive_effect effect;
    if (has_directive) {
      effect = apply_directive(state.entry, line, state.writer);
    }
    if (observer != nullptr) {
      observer->piece_applied(has_directive ? &line : nullptr, effect, state.entry);
    }
    if (has_directive && effect.meaning == keyword::unknown &&
        outcome.result == run_result::compiled) {
      note_unrecognised_key(outcome, line_number, line);
      if (observer == nullptr) {
        return outcome;
      }
      state.writer.flush();
      observer->compile_failed();
    }
  }
  if (outcome.result != run_result::unrecognised_key) {
    outcome.line_number = line_number;
  }
  return outcome;
}

run_outcome run_menu(byte_source& menu, byte_sink& cache, line_observer* observer) {
  const std::unique_ptr<run_state, state_release> state(make_run_state(menu, cache));
  if (state == nullptr) {
    run_outcome outcome;
    outcome.result = run_result::out_of_memory;
    return outcome;
  }
  run_outcome outcome = apply_every_line(*state, observer);
  if (observer != nullptr) {
    const menu_entry before = state->entry;
    observer->menu_ended(before, finish_menu(state->entry, state->writer), state->reader);
  } else if (outcome.result == run_result::compiled) {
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

}  // namespace

run_outcome compile_menu(byte_source& menu, byte_sink& cache) {
  return run_menu(menu, cache, nullptr);
}

run_outcome watch_menu(byte_source& menu, byte_sink& cache, line_observer& observer) {
  return run_menu(menu, cache, &observer);
}

}  // namespace dirbake
