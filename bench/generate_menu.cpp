// Writes a large, realistic menu file to standard output, the same bytes for
// the same seed.
//
//   generate_menu MEGABYTES [SEED]

#include <cstdio>
#include <cstdlib>

#include "menu_generator.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: generate_menu MEGABYTES [SEED]\n");
    return 2;
  }
  const double megabytes = std::atof(argv[1]);
  const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  dirbake::bench::generate_menu(
      static_cast<unsigned long long>(megabytes * 1000 * 1000), seed,
      [](const std::string& chunk) { std::fwrite(chunk.data(), 1, chunk.size(), stdout); });
  return 0;
}
