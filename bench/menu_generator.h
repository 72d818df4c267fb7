// A generator of large, realistic menu files, the same bytes for the same
// seed: a comment header, a host line, then items of name and path, now and
// then a type or a port line, and an info line every ten items. Lines end in
// LF, or in CR LF as a menu written on DOS has them; both draw the same
// random numbers, so the two differ only in their line ends.
#ifndef DIRBAKE_MENU_GENERATOR_H
#define DIRBAKE_MENU_GENERATOR_H

#include <cstdint>
#include <string>

#include "random_words.h"

namespace dirbake::bench {

namespace detail {

inline const char item_types[] = {'0', '1', '1', '0', '9', 'g', 'I', 'h', '7'};

inline std::string item(random_numbers& random, unsigned long number, const char* eol) {
  const char type = item_types[random.below(sizeof item_types)];
  std::string text = "name=" + some_words(random, 5) + " " + std::to_string(number) + eol;
  std::string path = std::string(1, type) + "/";
  for (std::uint32_t depth = 1 + random.below(3); depth > 0; --depth) {
    path += some_word(random);
    path += '/';
  }
  text += "path=" + path + std::to_string(number) + ".txt" + eol;
  if (random.below(8) == 0) {
    text += "type=" + std::string(1, item_types[random.below(sizeof item_types)]) + eol;
  }
  if (random.below(16) == 0) {
    text += "port=" + std::to_string(7000 + random.below(1000)) + eol;
  }
  return text;
}

}  // namespace detail

enum class line_ends { lf, crlf };

// A menu of about `bytes` bytes, passed on in chunks of about 64 KiB as it is
// made, so that a large one needs no memory of its size.
template <typename chunk_handler>
void generate_menu(unsigned long long bytes, unsigned long long seed, chunk_handler&& handle,
                   line_ends ends = line_ends::lf) {
  random_numbers random(seed);
  const char* const eol = ends == line_ends::crlf ? "\r\n" : "\n";
  std::string out = std::string("# Generated menu for benchmarks") + eol +
                    "# Every line below is what a large archive lists." + eol + eol +
                    "host gopher.example.org" + eol + eol;
  unsigned long long written = 0;
  for (unsigned long number = 0; written + out.size() < bytes; ++number) {
    if (number % 10 == 0) {
      out += ": " + some_words(random, 8) + eol;
    }
    out += detail::item(random, number, eol);
    if (out.size() > (1 << 16)) {
      written += out.size();
      handle(out);
      out.clear();
    }
  }
  handle(out);
}

inline std::string generate_menu(unsigned long long bytes, unsigned long long seed) {
  std::string menu;
  generate_menu(bytes, seed, [&menu](const std::string& chunk) { menu += chunk; });
  return menu;
}

}  // namespace dirbake::bench

#endif  // DIRBAKE_MENU_GENERATOR_H
