// The random numbers and words the generators of menus and sites draw from.
// A small generator of their own, so that the same seed gives the same bytes
// everywhere, whatever the standard library.
#ifndef DIRBAKE_RANDOM_WORDS_H
#define DIRBAKE_RANDOM_WORDS_H

#include <cstdint>
#include <string>

namespace dirbake::bench {

class random_numbers {
 public:
  explicit random_numbers(std::uint64_t seed) : state_(seed * 2 + 1) {}
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  std::uint32_t below(std::uint32_t bound) { return next() % bound; }
  // From `lowest` to `highest`, both included.
  std::uint32_t between(std::uint32_t lowest, std::uint32_t highest) {
    return lowest + below(highest - lowest + 1);
  }

 private:
  std::uint64_t state_;
};

inline const char* const words[] = {"archive", "gopher", "notes",  "software", "music",   "papers",
                                    "photos",  "index",  "readme", "mirror",   "history", "weather",
                                    "science", "poetry", "maps",   "recipes",  "games",   "logs"};
constexpr std::uint32_t word_count = sizeof words / sizeof words[0];

inline const char* some_word(random_numbers& random) {
  return words[random.below(word_count)];
}

// One word, and up to `at_most` more after it.
inline std::string some_words(random_numbers& random, std::uint32_t at_most) {
  std::string text = some_word(random);
  for (std::uint32_t count = random.below(at_most); count > 0; --count) {
    text += ' ';
    text += some_word(random);
  }
  return text;
}

}  // namespace dirbake::bench

#endif  // DIRBAKE_RANDOM_WORDS_H
