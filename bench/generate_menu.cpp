// Writes a large, realistic menu file to standard output, the same bytes for
// the same seed: a comment header, a host line, then items of name and path,
// now and then a type or a port line, and an info line every ten items.
//
//   generate_menu MEGABYTES [SEED]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A small generator of its own, so that the menu is the same everywhere.
class random_numbers {
 public:
  explicit random_numbers(std::uint64_t seed) : state_(seed * 2 + 1) {}
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  std::uint32_t below(std::uint32_t bound) { return next() % bound; }

 private:
  std::uint64_t state_;
};

const char* const words[] = {"archive", "gopher", "notes",  "software", "music",  "papers",
                             "photos",  "index",  "readme", "mirror",   "history", "weather",
                             "science", "poetry", "maps",   "recipes",  "games",  "logs"};
constexpr std::uint32_t word_count = sizeof words / sizeof words[0];
const char item_types[] = {'0', '1', '1', '0', '9', 'g', 'I', 'h', '7'};

std::string some_words(random_numbers& random, std::uint32_t at_most) {
  std::string text = words[random.below(word_count)];
  for (std::uint32_t count = random.below(at_most); count > 0; --count) {
    text += ' ';
    text += words[random.below(word_count)];
  }
  return text;
}

std::string item(random_numbers& random, unsigned long number) {
  const char type = item_types[random.below(sizeof item_types)];
  std::string text = "name=" + some_words(random, 5) + " " + std::to_string(number) + "\n";
  std::string path = std::string(1, type) + "/";
  for (std::uint32_t depth = 1 + random.below(3); depth > 0; --depth) {
    path += words[random.below(word_count)];
    path += '/';
  }
  text += "path=" + path + std::to_string(number) + ".txt\n";
  if (random.below(8) == 0) {
    text += "type=" + std::string(1, item_types[random.below(sizeof item_types)]) + "\n";
  }
  if (random.below(16) == 0) {
    text += "port=" + std::to_string(7000 + random.below(1000)) + "\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: generate_menu MEGABYTES [SEED]\n");
    return 2;
  }
  const double megabytes = std::atof(argv[1]);
  random_numbers random(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1);
  const auto target = static_cast<unsigned long long>(megabytes * 1000 * 1000);
  std::string out =
      "# Generated menu for benchmarks\n# Every line below is what a large archive lists.\n"
      "\nhost gopher.example.org\n\n";
  unsigned long long written = 0;
  for (unsigned long number = 0; written + out.size() < target; ++number) {
    if (number % 10 == 0) {
      out += ": " + some_words(random, 8) + "\n";
    }
    out += item(random, number);
    if (out.size() > (1 << 16)) {
      written += std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
