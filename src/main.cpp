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
#include "site/import/import_run.h"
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
constexpr int import_option = 260;
constexpr int port_option = 261;
constexpr int users_option = 262;
constexpr int print_option = 263;
// More threads than this only wait for the disk.
constexpr unsigned most_jobs = 256;

constexpr const char* usage_text =
    "Usage: dirbake [-q] [-j N] [-r] [DIR...]\n"
    "       dirbake -c [-j N] [-r [--root TOP] [--host NAME]...] [DIR...]\n"
    "       dirbake --watch [-c] [-q] [-j N] [-r] [DIR...]\n"
    "       dirbake --import [-r] [-n | --print] --host NAME [--port N]\n"
    "                        [--root TOP] [--user-folders NAME] DIR...\n"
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
    "                   the top of the site (default: each DIR); with\n"
    "                   --import, the server's top\n"
    "      --host NAME  with -c -r, follow links to NAME too, besides\n"
    "                   localhost and this machine's name; with --import,\n"
    "                   the server's own name, its -h\n"
    "  -j, --jobs N     work on N folders at once (default: one for each\n"
    "                   processor)\n"
    "  -q, --quiet      print only what failed, and no banner\n"
    "      --width N    warn of names and info texts wider than N columns\n"
    "                   (default 70)\n"
    "      --watch      compile again whenever a menu changes, until stopped\n"
    "      --import     make DIR/menu from DIR/gophermap, to serve what\n"
    "                   gophernicus serves for it; replace no menu\n"
    "      --port N     with --import, the server's port, its -p (default 70)\n"
    "      --user-folders NAME  with --import, users' folders are HOME/NAME,\n"
    "                   served as /~USER (gophernicus's -u)\n"
    "  -n, --dry-run    with --import, say what would be imported; write nothing\n"
    "      --print      with --import, write the one DIR's menu to standard\n"
    "                   output instead\n"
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

constexpr const char* short_options = ":cj:qrhVn";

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

bool read_port(const char* text, std::string& port) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 65535) {
    return false;
  }
  port = std::to_string(value);
  return true;
}

// A host name a menu line holds as it is and gophernicus's -h keeps whole:
// no blank or control character, no "=" in front, at most 63 bytes.
bool is_host_name(const std::string& host) {
  if (host.empty() || host.size() > 63 || host[0] == '=') {
    return false;
  }
  for (const char c : host) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') {
      return false;
    }
  }
  return true;
}

// What -n and --print ask of a run, the same in each mode that takes
// them: to write nothing and say what would be done, or to write the one
// folder's file to standard output instead of to the folder.
struct preview_options {
  bool dry_run = false;
  bool print = false;
};

// Why -n and --print do not go with the rest, or "".
std::string preview_misuse(const preview_options& preview, const dirbake::site_request& request) {
  if (preview.dry_run && preview.print) {
    return "-n and --print do not go together";
  }
  if (preview.print && (request.recursive || request.folders.size() > 1)) {
    return "--print takes one folder, without -r";
  }
  return "";
}

// The options that only some modes read, given where none of those modes
// runs: each mode that comes to read one loosens its line here.
struct mode_options {
  bool port = false;
  bool user_folders = false;
};

std::string option_outside_its_modes(bool importing, const mode_options& given,
                                     const preview_options& preview) {
  if (importing) {
    return "";
  }
  if (given.port) {
    return "--port needs --import";
  }
  if (given.user_folders) {
    return "--user-folders needs --import";
  }
  // The folder modes have no preview yet.
  if (preview.dry_run || preview.print) {
    return "-n and --print need --import";
  }
  return "";
}

// Why the options of an import do not go together, or "".
std::string import_misuse(const dirbake::site_request& request, bool others) {
  if (others) {
    return "--import goes with none of -c, -q, -j and --watch";
  }
  if (request.hosts.size() != 1 || !is_host_name(request.hosts.front())) {
    return "--import needs the server's host name, once, as --host NAME: at most 63 bytes, "
           "with no blanks";
  }
  if (request.folders.empty()) {
    return "--import needs a folder";
  }
  return "";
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
                                        {"import", no_argument, nullptr, import_option},
                                        {"port", required_argument, nullptr, port_option},
                                        {"user-folders", required_argument, nullptr, users_option},
                                        {"dry-run", no_argument, nullptr, 'n'},
                                        {"print", no_argument, nullptr, print_option},
                                        {"help", no_argument, nullptr, 'h'},
                                        {"version", no_argument, nullptr, 'V'},
                                        {nullptr, 0, nullptr, 0}};
  dirbake::site_request request;
  request.jobs = dirbake::processor_count();
  if (request.jobs > most_jobs) {
    request.jobs = most_jobs;
  }
  bool watching = false;
  bool importing = false;
  bool jobs_given = false;
  mode_options given;
  preview_options preview;
  dirbake::import_request import;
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
        jobs_given = true;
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
      case import_option:
        importing = true;
        break;
      case port_option:
        given.port = true;
        if (!read_port(optarg, import.port)) {
          return refuse_usage(
              std::string("the port must be a whole number from 1 to 65535, not '") + optarg + "'");
        }
        break;
      case users_option:
        given.user_folders = true;
        import.user_folders = optarg;
        if (import.user_folders.empty() || import.user_folders == "." ||
            import.user_folders == ".." || import.user_folders.find('/') != std::string::npos) {
          return refuse_usage(std::string("the users' folder must be a name, not '") + optarg +
                              "'");
        }
        break;
      case 'n':
        preview.dry_run = true;
        break;
      case print_option:
        preview.print = true;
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
  const std::string misplaced = option_outside_its_modes(importing, given, preview);
  if (!misplaced.empty()) {
    return refuse_usage(misplaced);
  }
  if (importing) {
    std::string misuse = import_misuse(request, watching || jobs_given || request.quiet ||
                                                    request.action == dirbake::site_action::check);
    if (misuse.empty()) {
      misuse = preview_misuse(preview, request);
    }
    if (!misuse.empty()) {
      return refuse_usage(misuse);
    }
    import.dry_run = preview.dry_run;
    import.print = preview.print;
    import.folders = request.folders;
    import.recursive = request.recursive;
    import.host = request.hosts.front();
    import.root = request.root;
    import.check = request.check;
  }
  if (!importing && (!request.root.empty() || !request.hosts.empty()) &&
      !dirbake::follows_links(request)) {
    return refuse_usage("--root and --host need --check and -r");
  }
  try {
    if (importing) {
      return dirbake::run_import(import);
    }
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
