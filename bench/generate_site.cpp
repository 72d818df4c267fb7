// Writes a whole Gopher site for the benchmarks into DIR, the same files for
// the same seed: FOLDERS folders (DIR itself among them) in a tree a few
// levels deep, each with a menu of 1 to 3 KB and a few text files.
//
//   generate_site DIR [FOLDERS] [SEED]
//
// Each menu names the host localhost once at the top, holds info lines, and
// links with selectors from the top of the site, as a modern server reads
// them: `type 1` to each of its subfolders and back to its parent, `type 0`
// to its own text files, now and then to one of its parent's and to a few
// anywhere in the site. Every local link leads to a file or folder that is
// there, so that a link checker has real work and nothing to report. One
// menu in four ends with links to another host.
// No menu has a cache yet. DIR must be empty or not there.
//
// Folder names hold only lower-case letters, digits and `_`, which all sort
// after `/`: so the paths of the folders, sorted as bytes, come in the order
// in which `dirbake -r` visits them.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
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
using dirbake::bench::some_words;

constexpr unsigned long default_folders = 10000;

struct folder {
  std::string selector;  // "/" for the top, "/notes_3/maps_1" below it
  std::string path;      // where it is on disk
  long parent = -1;
  std::vector<unsigned long> subfolders;
  std::vector<std::string> text_files;
};

std::string joined(const std::string& selector, const std::string& name) {
  return selector == "/" ? "/" + name : selector + "/" + name;
}

// Parents come before their subfolders, breadth first, so that the tree is
// as shallow as the subfolders a folder gets allow: with 4 to 20 each, about
// four levels below the top for 10,000 folders, five for 30,000.
std::vector<folder> plan_tree(const std::string& top, unsigned long count, random_numbers& random) {
  std::vector<folder> folders(1);
  folders[0].selector = "/";
  folders[0].path = top;
  for (unsigned long parent = 0; folders.size() < count; ++parent) {
    const std::uint32_t wanted = random.between(4, 20);
    for (std::uint32_t index = 1; index <= wanted && folders.size() < count; ++index) {
      // The index keeps the names of siblings apart.
      const std::string name = std::string(some_word(random)) + "_" + std::to_string(index);
      folder child;
      child.selector = joined(folders[parent].selector, name);
      child.path = folders[parent].path + "/" + name;
      child.parent = static_cast<long>(parent);
      folders[parent].subfolders.push_back(folders.size());
      folders.push_back(std::move(child));
    }
  }
  for (folder& each : folders) {
    const std::uint32_t wanted = random.between(1, 4);
    for (std::uint32_t index = 1; index <= wanted; ++index) {
      each.text_files.push_back(std::string(some_word(random)) + "_" + std::to_string(index) +
                                ".txt");
    }
  }
  return folders;
}

std::string item(const std::string& name, char type, const std::string& selector) {
  return "name=" + name + "\ntype=" + std::string(1, type) + "\npath=" + selector + "\n\n";
}

std::string info_line(random_numbers& random) {
  return ": " + some_words(random, 9) + "\n";
}

std::string menu_of(const std::vector<folder>& folders, const folder& here,
                    random_numbers& random) {
  const std::uint32_t target_bytes = random.between(1000, 3000);
  std::string menu =
      "# The menu of " + here.selector + ", made for the benchmarks.\nhost localhost\n\n";
  for (std::uint32_t count = random.between(1, 3); count > 0; --count) {
    menu += info_line(random);
  }
  menu += "\n";
  if (here.parent >= 0) {
    menu += item("Up to the folder above", '1', folders[here.parent].selector);
  }
  for (const unsigned long index : here.subfolders) {
    const folder& below = folders[index];
    const std::string name = below.selector.substr(below.selector.rfind('/') + 1);
    menu += item(name + ": " + some_words(random, 4), '1', below.selector);
  }
  for (const std::string& file : here.text_files) {
    menu += item(file + ": " + some_words(random, 5), '0', joined(here.selector, file));
  }
  if (here.parent >= 0 && random.below(3) == 0) {
    const folder& above = folders[here.parent];
    const std::string& file =
        above.text_files[random.below(static_cast<std::uint32_t>(above.text_files.size()))];
    menu += item("From the folder above: " + file, '0', joined(above.selector, file));
  }
  // Sites link across their tree too, which sends a link checker to folders
  // it has not read yet. Each display string is the menu's only one, as the
  // check asks.
  std::vector<std::string> linked;
  for (std::uint32_t count = random.below(4); count > 0; --count) {
    const folder& there = folders[random.below(static_cast<std::uint32_t>(folders.size()))];
    const std::string& file =
        there.text_files[random.below(static_cast<std::uint32_t>(there.text_files.size()))];
    const std::string selector = joined(there.selector, file);
    if (&there != &here && std::find(linked.begin(), linked.end(), selector) == linked.end()) {
      menu += item("Elsewhere on this site: " + selector, '0', selector);
      linked.push_back(selector);
    }
  }
  // Host and path carry over to the items after them, so the other host
  // comes last.
  std::string elsewhere;
  if (random.below(4) == 0) {
    for (std::uint32_t count = random.between(1, 2); count > 0; --count) {
      elsewhere += "name=On another server, " + std::to_string(count) + ": " +
                   some_words(random, 3) + "\ntype=1\npath=/" + some_word(random) +
                   "\nhost=gopher.example.org\n\n";
    }
  }
  while (menu.size() + elsewhere.size() < target_bytes) {
    menu += info_line(random);
  }
  return menu + "\n" + elsewhere;
}

std::string text_file(random_numbers& random) {
  std::string text;
  for (std::uint32_t count = random.between(3, 30); count > 0; --count) {
    text += some_words(random, 12) + "\n";
  }
  return text;
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// A missing DIR is made; one that holds anything is refused, so that a slip
// of the hand cannot scatter menus through a folder in use.
bool prepare_top(const std::string& top) {
  if (mkdir(top.c_str(), 0777) == 0) {
    return true;
  }
  DIR* entries = errno == EEXIST ? opendir(top.c_str()) : nullptr;
  if (entries == nullptr) {
    std::fprintf(stderr, "generate_site: %s: %s\n", top.c_str(), std::strerror(errno));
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
    std::fprintf(stderr, "generate_site: %s is not empty\n", top.c_str());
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
  std::fprintf(stderr, "usage: generate_site DIR [FOLDERS] [SEED]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4 || argv[1][0] == '-') {
    return usage();
  }
  const std::string top = argv[1];
  unsigned long long count = default_folders;
  unsigned long long seed = 1;
  if ((argc > 2 && (!parse_count(argv[2], count) || count == 0)) ||
      (argc > 3 && !parse_count(argv[3], seed))) {
    return usage();
  }
  if (!prepare_top(top)) {
    return 1;
  }
  random_numbers random(seed);
  const std::vector<folder> folders = plan_tree(top, count, random);
  unsigned long long menu_bytes = 0;
  unsigned long long text_files = 0;
  for (const folder& here : folders) {
    if (here.parent >= 0 && mkdir(here.path.c_str(), 0777) != 0) {
      std::fprintf(stderr, "generate_site: %s: %s\n", here.path.c_str(), std::strerror(errno));
      return 1;
    }
    const std::string menu = menu_of(folders, here, random);
    bool written = write_file(here.path + "/menu", menu);
    for (const std::string& file : here.text_files) {
      written = written && write_file(here.path + "/" + file, text_file(random));
    }
    if (!written) {
      std::fprintf(stderr, "generate_site: cannot write in %s: %s\n", here.path.c_str(),
                   std::strerror(errno));
      return 1;
    }
    menu_bytes += menu.size();
    text_files += here.text_files.size();
  }
  std::printf("%s: %zu folders, each with a menu (%.1f MB of menus in all), %llu text files\n",
              top.c_str(), folders.size(), static_cast<double>(menu_bytes) / 1e6, text_files);
  return 0;
}
