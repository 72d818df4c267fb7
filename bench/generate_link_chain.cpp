// Writes a chain of folders, one inside the other, with a menu in each, for
// the memory that the link check of `--check -r` takes on a deep site.
//
//   generate_link_chain DIR DEPTH [NAME_BYTES]
//
// DIR holds a folder, which holds a folder, and so on DEPTH deep, each named
// by its level and filled out to NAME_BYTES (250 by default) with letters.
// Every folder's menu, DIR's too, links back to the top, and to the folder
// below it where the selector of that link fits in a menu's path line;
// deeper down no menu links to a folder, and the check says so of each.
// The folders are made from the one above them, as their paths grow far
// past what the system takes as one path.
//
// DIR must not be there.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The longest selector a menu's path line holds.
constexpr std::size_t longest_selector = 512;

bool write_menu(int folder, const std::string& bytes) {
  const int file = openat(folder, "menu", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (file < 0) {
    return false;
  }
  const bool written =
      write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return close(file) == 0 && written;
}

std::string menu_for(std::size_t level, const std::string& below) {
  std::string menu =
      "# Level " + std::to_string(level) + " of a chain of folders.\nhost localhost\n\n";
  menu += "name=Back to the top\ntype=1\npath=/\n";
  if (!below.empty() && below.size() <= longest_selector) {
    menu += "\nname=Further down\ntype=1\npath=" + below + "\n";
  }
  return menu;
}

std::string name_of(std::size_t level, std::size_t name_bytes) {
  std::string name = std::to_string(level) + "-";
  while (name.size() < name_bytes) {
    name += static_cast<char>('a' + name.size() % 26);
  }
  return name;
}

bool parse_count(const char* text, unsigned long long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && text[0] != '-';
}

int usage() {
  std::fprintf(stderr, "usage: generate_link_chain DIR DEPTH [NAME_BYTES]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long depth = 0;
  unsigned long long name_bytes = 250;
  if (argc < 3 || argc > 4 || argv[1][0] == '-' || !parse_count(argv[2], depth) ||
      (argc > 3 && !parse_count(argv[3], name_bytes)) || name_bytes < 8 || name_bytes > 255) {
    return usage();
  }
  const std::string top = argv[1];
  if (mkdir(top.c_str(), 0755) != 0) {
    std::fprintf(stderr, "generate_link_chain: %s: %s\n", top.c_str(), std::strerror(errno));
    return 1;
  }
  int folder = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The selector of the folder below the one being made.
  std::string selector;
  for (unsigned long long level = 0; folder >= 0; ++level) {
    const std::string name = name_of(level + 1, name_bytes);
    const bool last = level == depth;
    const std::string below = last ? "" : selector + "/" + name;
    if (!write_menu(folder, menu_for(level, below))) {
      std::fprintf(stderr, "generate_link_chain: level %llu: %s\n", level, std::strerror(errno));
      return 1;
    }
    if (last) {
      close(folder);
      break;
    }
    if (mkdirat(folder, name.c_str(), 0755) != 0) {
      std::fprintf(stderr, "generate_link_chain: level %llu: %s\n", level + 1,
                   std::strerror(errno));
      return 1;
    }
    const int next = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(folder);
    folder = next;
    selector = below;
  }
  if (folder < 0) {
    std::fprintf(stderr, "generate_link_chain: %s\n", std::strerror(errno));
    return 1;
  }
  std::printf("%s: a chain of %llu folders below it, names of %llu bytes, a menu in each\n",
              top.c_str(), depth, name_bytes);
  return 0;
}
