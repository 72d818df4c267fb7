// Micro-benchmarks of the core on an in-memory menu: the scanner alone, the
// directive processor alone, and the two together as one run compiles.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler_run.h"
#include "menu_generator.h"

namespace {

using namespace dirbake;

// Drops what it is given, as a fast disk would take it.
class discarding_sink : public byte_sink {
 public:
  bool write_bytes(const char*, std::size_t) override { return true; }
};

const std::string& sample_menu() {
  static const std::string menu = bench::generate_menu(8 * 1000 * 1000, 1);
  return menu;
}

void scanner(benchmark::State& state) {
  const std::string& menu = sample_menu();
  for (auto _ : state) {
    string_source source(menu);
    auto reader = std::make_unique<menu_reader>(source);
    std::string_view piece;
    directive line;
    std::size_t directives = 0;
    while (read_menu_line(*reader, piece) == read_status::piece) {
      directives += split_directive(piece, line) ? 1 : 0;
    }
    benchmark::DoNotOptimize(directives);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * menu.size()));
}
BENCHMARK(scanner)->Unit(benchmark::kMillisecond);

// The directives are split once beforehand, so that only their application
// and the cache lines they write are timed. A directive keeps room for a
// lower-cased key, so the sample is smaller, to time the processor rather
// than the memory.
void directive_processor(benchmark::State& state) {
  static const std::string menu = bench::generate_menu(200 * 1000, 1);
  // Each piece keeps the padding the reader gives it.
  std::vector<std::string> pieces;
  {
    string_source source(menu);
    auto reader = std::make_unique<menu_reader>(source);
    std::string_view piece;
    while (read_menu_line(*reader, piece) == read_status::piece) {
      pieces.emplace_back(std::string(piece) + std::string(piece_padding, '\0'));
    }
  }
  const auto directives = std::make_unique<directive[]>(pieces.size());
  std::size_t count = 0;
  for (const std::string& piece : pieces) {
    const std::string_view text(piece.data(), piece.size() - piece_padding);
    count += split_directive(text, directives[count]) ? 1 : 0;
  }
  discarding_sink sink;
  for (auto _ : state) {
    auto cache = std::make_unique<cache_writer>(sink);
    menu_entry entry;
    for (std::size_t index = 0; index < count; ++index) {
      apply_directive(entry, directives[index], *cache);
    }
    finish_menu(entry, *cache);
    benchmark::DoNotOptimize(cache->flush());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * menu.size()));
}
BENCHMARK(directive_processor)->Unit(benchmark::kMillisecond);

void whole_run(benchmark::State& state) {
  const std::string& menu = sample_menu();
  discarding_sink sink;
  for (auto _ : state) {
    string_source source(menu);
    benchmark::DoNotOptimize(compile_menu(source, sink).line_number);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * menu.size()));
}
BENCHMARK(whole_run)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
