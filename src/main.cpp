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

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "check/shown_text.h"
#include "io/folder_handle.h"
#include "io/memory_reserve.h"
#include "io/temporary_files.h"
#include "io/this_machine.h"
#include "messages.h"
#include "site/run/folder_run.h"
#include "site/run/site_run.h"
#include "site/trust/trust_lookup.h"
#include "site/watch/watch_loop.h"

namespace {

constexpr int usage_error = 2;
// Long options without a letter of their own.
constexpr int root_option = 256;
constexpr int host_option = 257;
constexpr int watch_option = 258;
constexpr int width_option = 259;
// More threads than this only wait for the disk.
constexpr unsigned most_jobs = 256;

constexpr const char* usage_text =
    "Usage: dirbake [-q] [-j N] [-r] [DIR...]\n"
    "       dirbake -c [-j N] [-r [--root TOP] [--host NAME]... [-v]] [DIR...]\n"
    "       dirbake --watch [-c] [-q] [-j N] [-r] [DIR...]\n"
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
    "      --root TOP   with -c -r, follow the links of the menus from TOP,\n"
    "                   the top of the site (default: each DIR)\n"
    "      --host NAME  with -c -r, follow links to NAME too, besides\n"
    "                   localhost and this machine's name; the first NAME is\n"
    "                   the site's, and links to local hosts are warned of\n"
    "  -v, --verbose    with -c -r, also list each link not followed, and why\n"
    "  -j, --jobs N     work on N folders at once (default: one for each\n"
    "                   processor)\n"
    "  -q, --quiet      print only what failed, and no banner\n"
    "      --width N    warn of names and info texts wider than N columns\n"
    "                   (default 70)\n"
    "      --watch      compile again whenever a menu changes, until stopped\n"
    "  -h, --help       print this text and exit\n"
    "  -V, --version    print the version and exit\n"
    "\n"
    "Exit status: 0 when every menu compiled (or, with -c, no menu has an\n"
    "error), 1 when any failed or -r found no menu, 2 for a usage error.\n"
    "See dirbake(1) and dirbake-menu(5).\n";

// The frozen form: the banner, one message with no line break where it has
// none, status 0.
int run_plain() {
  dirbake::print_banner();
  const dirbake::folder_handle here = dirbake::folder_handle::open_named("");
  if (!here.is_open()) {
    std::fputs(dirbake::menu_not_opened_message, stdout);
    return 0;
  }
  dirbake::compile_settings settings;
  settings.on_failure = dirbake::failure_rule::no_cache;
  try {
    const dirbake::folder_outcome outcome =
        dirbake::compile_folder(here, dirbake::trust_of(here, false), settings);
    std::printf("%s", outcome.message.c_str());
  } catch (const std::bad_alloc&) {
    // The files were let go on the way here: the old cache as it was, and
    // no temporary file.
    std::fputs(dirbake::out_of_memory_message, stdout);
  }
  return 0;
}

// One line and a pointer to the help, as GNU tools do: a typo is seen at
// once, not above a page of usage. The complaint quotes what was given,
// shown with its control bytes escaped.
int refuse_usage(const std::string& complaint) {
  std::fprintf(stderr, "dirbake: %s\nTry 'dirbake --help' for more information.\n",
               dirbake::with_controls_escaped(complaint).c_str());
  return usage_error;
}

constexpr const char* short_options = ":cj:qrvhV";

// The option as it was given. An unknown letter comes as itself; a long
// option, unknown or given a value it takes none of, is the last word read.
std::string offending_option(char** argv) {
  const bool unknown_letter =
      optopt != 0 && optopt < root_option &&
      std::string_view(short_options).find(static_cast<char>(optopt)) == std::string_view::npos;
  if (unknown_letter) {
    return std::string("-") + static_cast<char>(optopt);
  }
  return argv[optind - 1];
}

// A long option getopt_long did not take: a prefix of more than one, said
// in getopt_long's own words, or a value given to an option that takes
// none, or a name that is no option.
std::string refused_option_complaint(char** argv, const option* long_options) {
  const std::string given = offending_option(argv);
  if (given.rfind("--", 0) != 0) {
    return "unknown option '" + given + "'";
  }
  const std::string name = given.substr(2, given.find('=') - 2);
  std::string possibilities;
  std::string only_match;
  int matches = 0;
  for (const option* known = long_options; known->name != nullptr; ++known) {
    const std::string_view known_name(known->name);
    if (known_name.substr(0, name.size()) != name) {
      continue;
    }
    if (known_name.size() == name.size()) {
      return "option '--" + name + "' takes no value";
    }
    possibilities += " '--" + std::string(known_name) + "'";
    only_match = known_name;
    ++matches;
  }
  if (matches > 1) {
    return "option '" + given + "' is ambiguous; possibilities:" + possibilities;
  }
  if (matches == 1 && given.find('=') != std::string::npos) {
    return "option '--" + only_match + "' takes no value";
  }
  return "unknown option '" + given + "'";
}

bool read_jobs(const char* text, unsigned& jobs) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 1) {
    return false;
  }
  jobs = value > static_cast<long>(most_jobs) ? most_jobs : static_cast<unsigned>(value);
  return true;
}

// No line is as wide as this, so a larger width warns of no more and is
// held here rather than refused.
constexpr std::size_t widest_width = 1000000;

bool read_width(const char* text, std::size_t& width) {
  std::size_t value = 0;
  const char* digit = text;
  for (; *digit >= '0' && *digit <= '9'; ++digit) {
    value =
        std::min<std::size_t>(value * 10 + static_cast<std::size_t>(*digit - '0'), widest_width);
  }
  if (digit == text || *digit != '\0' || value == 0) {
    return false;
  }
  width = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Like a program the system cannot load, this one does nothing at all.
  if (!dirbake::hold_memory_in_reserve()) {
    std::fputs("dirbake: not enough memory to start\n", stderr);
    return 1;
  }
  // Asked before any thread starts: reading the umask sets it for a moment.
  dirbake::new_file_mode();
  dirbake::remove_temporary_files_on_signals();
  if (argc <= 1) {
    return run_plain();
  }
  static const option long_options[] = {{"check", no_argument, nullptr, 'c'},
                                        {"jobs", required_argument, nullptr, 'j'},
                                        {"quiet", no_argument, nullptr, 'q'},
                                        {"recursive", no_argument, nullptr, 'r'},
                                        {"root", required_argument, nullptr, root_option},
                                        {"host", required_argument, nullptr, host_option},
                                        {"watch", no_argument, nullptr, watch_option},
                                        {"width", required_argument, nullptr, width_option},
                                        {"verbose", no_argument, nullptr, 'v'},
                                        {"help", no_argument, nullptr, 'h'},
                                        {"version", no_argument, nullptr, 'V'},
                                        {nullptr, 0, nullptr, 0}};
  dirbake::site_request request;
  request.jobs = dirbake::processor_count();
  if (request.jobs > most_jobs) {
    request.jobs = most_jobs;
  }
  bool watching = false;
  opterr = 0;
  for (;;) {
    const int found = getopt_long(argc, argv, short_options, long_options, nullptr);
    if (found == -1) {
      break;
    }
    switch (found) {
      case 'c':
        request.action = dirbake::site_action::check;
        break;
      case 'j':
        if (!read_jobs(optarg, request.jobs)) {
          return refuse_usage(
              std::string("the number of jobs must be a whole number from 1 up, not '") + optarg +
              "'");
        }
        break;
      case 'q':
        request.quiet = true;
        break;
      case 'r':
        request.recursive = true;
        break;
      case 'v':
        request.verbose = true;
        break;
      case root_option:
        request.root = optarg;
        break;
      case host_option:
        request.hosts.emplace_back(optarg);
        break;
      case watch_option:
        watching = true;
        break;
      case width_option:
        if (!read_width(optarg, request.check.width_limit)) {
          return refuse_usage(
              std::string("the width must be a whole number of columns from 1 up, not '") + optarg +
              "'");
        }
        break;
      case 'h':
        std::printf("%s", usage_text);
        return 0;
      case 'V':
        std::printf("dirbake %s\n", DIRBAKE_VERSION);
        return 0;
      case ':': {
        const std::string given = offending_option(argv);
        // The BSD getopt_long that mingw-w64 has comes here, not to '?', for
        // a value given to an option that takes none.
        if (given.rfind("--", 0) == 0 && given.find('=') != std::string::npos) {
          return refuse_usage(refused_option_complaint(argv, long_options));
        }
        return refuse_usage("option '" + given + "' needs a value");
      }
      default:
        return refuse_usage(refused_option_complaint(argv, long_options));
    }
  }
  request.folders.assign(argv + optind, argv + argc);
  if ((!request.root.empty() || !request.hosts.empty()) && !dirbake::follows_links(request)) {
    return refuse_usage("--root and --host need --check and -r");
  }
  if (request.verbose && !dirbake::follows_links(request)) {
    return refuse_usage("-v needs --check and -r");
  }
  try {
    if (watching) {
      // A service is stopped with SIGTERM, and that is how a watch ends well.
      dirbake::remove_temporary_files_on_signals(dirbake::termination::with_success);
      return dirbake::watch_site(request);
    }
    return dirbake::run_site(request);
  } catch (const std::bad_alloc&) {
    std::printf("%s\n", dirbake::out_of_memory_message);
    return 1;
  }
}
