// Writes a site whose one menu links to names missing from a folder of many
// names, for the near names that the link check of `--check -r` suggests.
//
//   generate_near_names DIR ENTRIES LINKS [NAME_BYTES] [SEED]
//
// DIR/wide holds ENTRIES empty files, and DIR/menu links LINKS times to a
// name in DIR/wide that is not there.
//
// Without NAME_BYTES, the names are short, made of the site's words and a
// number ("weather_104233.txt"); every other link is one of them with two
// letters of its word swapped, which the check should suggest, and the rest
// are near none of them ("weather-qzkxvw.gif").
//
// With NAME_BYTES, every name is that long and all of them share the same
// letters but for a number near their end, so that no name can be told from
// another by its first letters; each link is one of them with one letter of
// that common part changed, the name that the check should suggest.
//
// DIR must be empty or not there.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "random_words.h"

namespace {

using dirbake::bench::random_numbers;
using dirbake::bench::some_word;

std::string letters(random_numbers& random, std::size_t count) {
  std::string text;
  for (std::size_t index = 0; index < count; ++index) {
    text += static_cast<char>('a' + random.below(26));
  }
  return text;
}

std::string digits(unsigned long long value, std::size_t width) {
  std::string text = std::to_string(value);
  return std::string(width > text.size() ? width - text.size() : 0, '0') + text;
}

// Short names of words and numbers, and the links, every other one near.
void plan_short_names(unsigned long long entries, unsigned long long links, random_numbers& random,
                      std::vector<std::string>& names, std::vector<std::string>& wanted) {
  for (unsigned long long index = 0; index < entries; ++index) {
    names.push_back(std::string(some_word(random)) + "_" + std::to_string(index) + ".txt");
  }
  for (unsigned long long link = 0; link < links; ++link) {
    if (link % 2 == 1) {
      wanted.push_back(std::string(some_word(random)) + "-" + letters(random, 6) + ".gif");
      continue;
    }
    std::string name = names[random.below(static_cast<std::uint32_t>(names.size()))];
    // Two letters of the word that differ, so that the swap changes the name.
    const std::size_t word_length = name.find('_');
    std::size_t at = random.below(static_cast<std::uint32_t>(word_length - 1));
    while (name[at] == name[at + 1]) {
      at = (at + 1) % (word_length - 1);
    }
    std::swap(name[at], name[at + 1]);
    wanted.push_back(name);
  }
}

// Long names alike but for a number, and links a letter off one of them.
void plan_similar_names(unsigned long long entries, unsigned long long links,
                        std::size_t name_bytes, random_numbers& random,
                        std::vector<std::string>& names, std::vector<std::string>& wanted) {
  const std::size_t number_width = std::to_string(entries - 1).size();
  const std::string ending = ".txt";
  const std::string common = letters(random, name_bytes - number_width - 1 - ending.size());
  for (unsigned long long index = 0; index < entries; ++index) {
    names.push_back(common + "-" + digits(index, number_width) + ending);
  }
  for (unsigned long long link = 0; link < links; ++link) {
    std::string name = names[random.below(static_cast<std::uint32_t>(names.size()))];
    const std::size_t at = random.below(static_cast<std::uint32_t>(common.size()));
    name[at] = name[at] == 'z' ? 'a' : static_cast<char>(name[at] + 1);
    wanted.push_back(name);
  }
}

std::string menu_of(const std::vector<std::string>& wanted) {
  std::string menu =
      "# Links to names that are not there, made for the benchmarks.\nhost localhost\n\n";
  for (std::size_t index = 0; index < wanted.size(); ++index) {
    menu +=
        "name=Link " + std::to_string(index + 1) + "\ntype=0\npath=/wide/" + wanted[index] + "\n\n";
  }
  return menu;
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

bool make_empty_file(const std::string& path) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  return file >= 0 && close(file) == 0;
}

// A missing DIR is made; one that holds anything is refused, so that a slip
// of the hand cannot scatter files through a folder in use.
bool prepare_top(const std::string& top) {
  if (mkdir(top.c_str(), 0777) == 0) {
    return true;
  }
  DIR* entries = errno == EEXIST ? opendir(top.c_str()) : nullptr;
  if (entries == nullptr) {
    std::fprintf(stderr, "generate_near_names: %s: %s\n", top.c_str(), std::strerror(errno));
    return false;
  }
  bool empty = true;
  while (const dirent* entry = readdir(entries)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
    }
  }
  closedir(entries);
  if (!empty) {
    std::fprintf(stderr, "generate_near_names: %s is not empty\n", top.c_str());
  }
  return empty;
}

bool parse_count(const char* text, unsigned long long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && text[0] != '-';
}

int usage() {
  std::fprintf(stderr, "usage: generate_near_names DIR ENTRIES LINKS [NAME_BYTES] [SEED]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 6 || argv[1][0] == '-') {
    return usage();
  }
  const std::string top = argv[1];
  unsigned long long entries = 0;
  unsigned long long links = 0;
  unsigned long long name_bytes = 0;
  unsigned long long seed = 1;
  // Room for the number, the ending and a common part to change a letter of.
  const bool bytes_fit = name_bytes == 0 || (name_bytes >= 30 && name_bytes <= 255);
  if (!parse_count(argv[2], entries) || entries < 2 || entries > 10000000 ||
      !parse_count(argv[3], links) || (argc > 4 && !parse_count(argv[4], name_bytes)) ||
      (argc > 5 && !parse_count(argv[5], seed)) || !bytes_fit) {
    return usage();
  }
  if (!prepare_top(top)) {
    return 1;
  }
  random_numbers random(seed);
  std::vector<std::string> names;
  std::vector<std::string> wanted;
  if (name_bytes == 0) {
    plan_short_names(entries, links, random, names, wanted);
  } else {
    plan_similar_names(entries, links, name_bytes, random, names, wanted);
  }
  const std::string wide = top + "/wide";
  if (mkdir(wide.c_str(), 0777) != 0) {
    std::fprintf(stderr, "generate_near_names: %s: %s\n", wide.c_str(), std::strerror(errno));
    return 1;
  }
  for (const std::string& name : names) {
    if (!make_empty_file(wide + "/" + name)) {
      std::fprintf(stderr, "generate_near_names: %s/%s: %s\n", wide.c_str(), name.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }
  const std::string menu = menu_of(wanted);
  if (!write_file(top + "/menu", menu)) {
    std::fprintf(stderr, "generate_near_names: cannot write %s/menu: %s\n", top.c_str(),
                 std::strerror(errno));
    return 1;
  }
  std::printf("%s: %zu names in wide, a menu of %zu links to missing ones (%zu bytes)\n",
              top.c_str(), names.size(), wanted.size(), menu.size());
  return 0;
}
