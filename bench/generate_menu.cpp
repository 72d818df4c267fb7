// Writes a large, realistic menu file to standard output, the same bytes for
// the same seed. MEGABYTES counts the bytes written, CRs included, so a CR LF
// menu holds fewer lines than an LF menu of the same size.
//
//   generate_menu MEGABYTES [SEED] [--crlf]

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "menu_generator.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: generate_menu MEGABYTES [SEED] [--crlf]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* numbers[2] = {nullptr, nullptr};
  int number_count = 0;
  auto ends = dirbake::bench::line_ends::lf;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--crlf") == 0) {
      ends = dirbake::bench::line_ends::crlf;
    } else if (argv[i][0] == '-' || number_count == 2) {
      return usage();
    } else {
      numbers[number_count++] = argv[i];
    }
  }
  if (number_count == 0) {
    return usage();
  }
  const double megabytes = std::atof(numbers[0]);
  const unsigned long long seed = numbers[1] ? std::strtoull(numbers[1], nullptr, 10) : 1;
  dirbake::bench::generate_menu(
      static_cast<unsigned long long>(megabytes * 1000 * 1000), seed,
      [](const std::string& chunk) { std::fwrite(chunk.data(), 1, chunk.size(), stdout); }, ends);
  return 0;
}
