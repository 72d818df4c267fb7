// Feeds arbitrary bytes through the scanner and the directive processor as a
// whole menu, and checks what must hold for any input:
// - every cache line ends in CR LF and holds no other CR or LF;
// - no field of an entry line is longer than its capacity, and an info line
//   holds its text uncut;
// - the line count is the number of pieces of the text layer;
// - an unrecognised key stops the run, and nothing is written after it.
// It replays the menu a directive at a time and compares with the whole run.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "compiler_run.h"
#include "test_support.h"

namespace {

using namespace dirbake;

using testing::string_sink;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

// The pieces of the DOS text layer, counted independently of the scanner.
long long count_pieces(std::string_view menu) {
  long long pieces = 0;
  std::size_t characters = 0;
  for (char byte : menu) {
    if (byte == '\x1a') {
      break;
    }
    if (byte == '\r') {
      continue;
    }
    ++characters;
    if (byte == '\n' || characters == line_piece_capacity) {
      ++pieces;
      characters = 0;
    }
  }
  return pieces + (characters > 0 ? 1 : 0);
}

void check_lines(std::string_view cache) {
  while (!cache.empty()) {
    const std::size_t end = cache.find("\r\n");
    check(end != std::string_view::npos, "a cache line ends in CR LF");
    check(cache.substr(0, end).find_first_of("\r\n") == std::string_view::npos,
          "a cache line holds no other CR or LF");
    cache.remove_prefix(end + 2);
  }
}

std::string joined(const menu_entry& entry) {
  std::string line(entry.type.view());
  line += entry.name.view();
  for (std::string_view field : {entry.path.view(), entry.host.view(), entry.port.view()}) {
    line += '\t';
    line += field;
  }
  return line + "\r\n";
}

void check_capacities(const menu_entry& entry) {
  check(entry.type.view().size() <= 2, "type within 2");
  check(entry.name.view().size() <= 128, "name within 128");
  check(entry.path.view().size() <= 512, "path within 512");
  check(entry.host.view().size() <= 128, "host within 128");
  check(entry.port.view().size() <= 6, "port within 6");
}

// The entry line that writing a pending entry gives, or nothing.
std::string pending_line(const menu_entry& entry) {
  if (!entry.pending) {
    return "";
  }
  check_capacities(entry);
  return joined(entry);
}

// What one directive may write: the pending entry, as it stood, for ":" and
// "name", then for ":" the info line with the whole value.
void check_written(const directive& line, const menu_entry& before, std::string_view written) {
  std::string expected;
  if (line.key() == ":" || line.key() == "name") {
    expected += pending_line(before);
  }
  if (line.key() == ":") {
    expected += "i" + std::string(line.value()) + "\ti\t\t\r\n";
  }
  check(written == expected, "a directive writes the pending entry and its info line only");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view menu(reinterpret_cast<const char*>(data), size);

  string_source whole_source(menu);
  string_sink whole_sink;
  const run_outcome outcome = compile_menu(whole_source, whole_sink);
  check(outcome.result != run_result::read_error && outcome.result != run_result::write_error,
        "a string neither fails to read nor to write");
  check_lines(whole_sink.text);

  string_source source(menu);
  string_sink sink;
  menu_reader reader(source);
  cache_writer cache(sink);
  menu_entry entry;
  long long line_number = 0;
  std::string_view piece;
  while (read_menu_line(reader, piece) == read_status::piece) {
    ++line_number;
    check(piece.size() <= line_piece_capacity, "a piece within its capacity");
    directive line;
    if (!split_directive(piece, line)) {
      continue;
    }
    const menu_entry before = entry;
    const std::size_t written_before = sink.text.size();
    const bool recognised = apply_directive(entry, line, cache).meaning != keyword::unknown;
    check(cache.flush(), "a string sink takes every write");
    const std::string_view written = std::string_view(sink.text).substr(written_before);
    if (!recognised) {
      check(written.empty(), "an unrecognised key writes nothing");
      check(outcome.result == run_result::unrecognised_key, "the run stops at the key");
      check(outcome.line_number == line_number, "the run stops at the key's line");
      check(outcome.unrecognised_key.view() == line.key(), "the run reports the key");
      check(whole_sink.text == sink.text, "nothing is written after the key");
      return 0;
    }
    check_written(line, before, written);
  }
  const menu_entry before = entry;
  const std::size_t written_before = sink.text.size();
  finish_menu(entry, cache);
  check(cache.flush(), "a string sink takes every write");
  check(std::string_view(sink.text).substr(written_before) == pending_line(before),
        "the end of the menu writes the pending entry only");
  check(outcome.result == run_result::compiled, "a menu without unknown keys compiles");
  check(outcome.line_number == line_number, "the run counts every piece");
  check(line_number == count_pieces(menu), "the pieces are those of the text layer");
  check(whole_sink.text == sink.text, "the whole run writes what the replay writes");
  return 0;
}
