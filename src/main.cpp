// dirbake: compiles the menu description "menu" of a Gopher site's folder
// into the menu listing "cache" beside it.
//
// Run without arguments, it compiles the current folder and says how it
// went in one message, with exit status 0 whatever happened, as scripts and
// sites have long relied on. Folders named on the command line, or found
// below them with -r, each get a line of their own, and the exit status
// tells whether every menu compiled. With -c their menus are checked
// instead, and no file is written.

#include <getopt.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "check/shown_text.h"
#include "io/cache_file.h"
#include "site/folder_check.h"
#include "site/folder_run.h"
#include "site/folder_walk.h"

namespace {

constexpr int all_compiled = 0;
constexpr int some_failed = 1;
constexpr int usage_error = 2;

constexpr const char* usage_text =
    "Usage: dirbake [-r] [DIR...]\n"
    "       dirbake -c [-r] [DIR...]\n"
    "       dirbake -h | --help\n"
    "       dirbake -V | --version\n"
    "\n"
    "Compiles the menu description DIR/menu into the Gopher menu listing\n"
    "DIR/cache for each DIR, and prints one line for each. Without any\n"
    "argument it compiles the current folder.\n"
    "\n"
    "  -c, --check      read the menus as a compile would and report what is\n"
    "                   probably not what was meant; write no file\n"
    "  -r, --recursive  also every folder below each DIR (default .) that\n"
    "                   holds a menu; symbolic links are not followed\n"
    "  -h, --help       print this text and exit\n"
    "  -V, --version    print the version and exit\n"
    "\n"
    "Exit status: 0 when every menu compiled (or, with -c, no menu has an\n"
    "error), 1 when any failed, 2 for a usage error. See dirbake(1) and\n"
    "dirbake-menu(5).\n";

void print_banner() {
  std::printf("\nDIRBAKE - By the dirbake developers (dirbake-devel@example.org)\n");
}

struct options {
  bool check = false;
  bool recursive = false;
  std::vector<std::string> folders;
};

// The line of one folder in the folder modes, which always ends.
void print_folder_line(const std::string& folder, const std::string& message) {
  const bool ends = !message.empty() && message.back() == '\n';
  std::printf("%s: %s%s", folder.c_str(), message.c_str(), ends ? "" : "\n");
}

bool compile_and_report(const std::string& folder) {
  const dirbake::folder_outcome outcome = dirbake::compile_folder(dirbake::with_separator(folder));
  print_folder_line(folder, outcome.message);
  return outcome.compiled;
}

using folder_action = bool (*)(const std::string& folder);

bool act_on_tree(const std::string& top, folder_action act) {
  bool all = true;
  dirbake::walk_folders(top, [&all, act](const std::string& folder, dirbake::folder_kind kind) {
    if (kind == dirbake::folder_kind::unreadable) {
      // A check shows every path escaped, as its other lines do.
      const bool checking = act == dirbake::check_folder;
      print_folder_line(checking ? dirbake::shown(folder) : folder, "Error opening folder.");
      all = false;
    } else {
      all &= act(folder);
    }
  });
  return all;
}

// A check prints no banner: its lines are for editors and build logs.
int run_folders(options chosen) {
  if (chosen.folders.empty()) {
    chosen.folders.push_back(".");
  }
  const folder_action act = chosen.check ? dirbake::check_folder : compile_and_report;
  if (!chosen.check) {
    print_banner();
  }
  bool all = true;
  for (const std::string& folder : chosen.folders) {
    all &= chosen.recursive ? act_on_tree(folder, act) : act(folder);
  }
  return all ? all_compiled : some_failed;
}

// The frozen form: the banner, one message with no line break where it has
// none, status 0.
int run_plain() {
  print_banner();
  std::printf("%s", dirbake::compile_folder("").message.c_str());
  return 0;
}

int refuse_usage(const std::string& complaint) {
  std::fprintf(stderr, "dirbake: %s\n%s", complaint.c_str(), usage_text);
  return usage_error;
}

constexpr const char* short_options = "crhV";

// The option as it was given. An unknown letter comes as itself; a long
// option, unknown or given a value it takes none of, is the last word read.
std::string offending_option(char** argv) {
  const bool unknown_letter =
      optopt != 0 &&
      std::string_view(short_options).find(static_cast<char>(optopt)) == std::string_view::npos;
  if (unknown_letter) {
    return std::string("-") + static_cast<char>(optopt);
  }
  return argv[optind - 1];
}

}  // namespace

int main(int argc, char** argv) {
  dirbake::remove_temporary_files_on_signals();
  if (argc <= 1) {
    return run_plain();
  }
  static const option long_options[] = {{"check", no_argument, nullptr, 'c'},
                                        {"recursive", no_argument, nullptr, 'r'},
                                        {"help", no_argument, nullptr, 'h'},
                                        {"version", no_argument, nullptr, 'V'},
                                        {nullptr, 0, nullptr, 0}};
  options chosen;
  opterr = 0;
  for (;;) {
    const int found = getopt_long(argc, argv, short_options, long_options, nullptr);
    if (found == -1) {
      break;
    }
    switch (found) {
      case 'c':
        chosen.check = true;
        break;
      case 'r':
        chosen.recursive = true;
        break;
      case 'h':
        std::printf("%s", usage_text);
        return 0;
      case 'V':
        std::printf("dirbake %s\n", DIRBAKE_VERSION);
        return 0;
      default:
        return refuse_usage("unknown option '" + offending_option(argv) + "'");
    }
  }
  chosen.folders.assign(argv + optind, argv + argc);
  return run_folders(chosen);
}
