// The options read as getopt_long reads them, with its own words for a
// prefix that is more than one option, and each mode's rules for which
// options go together.
#include "command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "io/this_machine.h"

namespace dirbake {

namespace {

// Long options without a letter of their own.
constexpr int root_option = 256;
constexpr int host_option = 257;
constexpr int watch_option = 258;
constexpr int width_option = 259;
constexpr int import_option = 260;
constexpr int port_option = 261;
constexpr int users_option = 262;
constexpr int print_option = 263;
constexpr int diff_option = 264;
constexpr int max_watches_option = 265;
constexpr int lock_wait_option = 266;
constexpr int every_user_option = 270;
constexpr int lowest_user_option = 271;
// More threads than this only wait for the disk.
constexpr unsigned most_jobs = 256;
// As many watches as inotify can number.
constexpr unsigned long most_watches = 2147483647;

constexpr const char* short_options = ":cj:qrvhVn";

const option long_options[] = {{"check", no_argument, nullptr, 'c'},
                               {"jobs", required_argument, nullptr, 'j'},
                               {"quiet", no_argument, nullptr, 'q'},
                               {"recursive", no_argument, nullptr, 'r'},
                               {"root", required_argument, nullptr, root_option},
                               {"host", required_argument, nullptr, host_option},
                               {"verbose", no_argument, nullptr, 'v'},
                               {"watch", no_argument, nullptr, watch_option},
                               {"max-watches", required_argument, nullptr, max_watches_option},
                               {"width", required_argument, nullptr, width_option},
                               {"lock-wait", required_argument, nullptr, lock_wait_option},
                               {"dry-run", no_argument, nullptr, 'n'},
                               {"diff", no_argument, nullptr, diff_option},
                               {"print", no_argument, nullptr, print_option},
                               {"import", no_argument, nullptr, import_option},
                               {"port", required_argument, nullptr, port_option},
                               {"user-folders", required_argument, nullptr, users_option},
                               {"users", no_argument, nullptr, every_user_option},
                               {"min-uid", required_argument, nullptr, lowest_user_option},
                               {"help", no_argument, nullptr, 'h'},
                               {"version", no_argument, nullptr, 'V'},
                               {nullptr, 0, nullptr, 0}};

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

// A day: a wait longer than that is surely a slip.
constexpr long longest_lock_wait = 86400;

bool read_lock_wait(const char* text, std::chrono::seconds& wait) {
  long value = 0;
  const char* digit = text;
  for (; *digit >= '0' && *digit <= '9' && value <= longest_lock_wait; ++digit) {
    value = value * 10 + (*digit - '0');
  }
  if (digit == text || *digit != '\0' || value > longest_lock_wait) {
    return false;
  }
  wait = std::chrono::seconds(value);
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

// Any account number: uid_t holds 32 bits, and (uid_t)-1 is no account.
bool read_lowest_user(const char* text, unsigned& lowest) {
  unsigned long long value = 0;
  const char* digit = text;
  for (; *digit >= '0' && *digit <= '9' && value <= 0xffffffffULL; ++digit) {
    value = value * 10 + static_cast<unsigned>(*digit - '0');
  }
  if (digit == text || *digit != '\0' || value >= 0xffffffffULL) {
    return false;
  }
  lowest = static_cast<unsigned>(value);
  return true;
}

bool read_watches(const char* text, std::size_t& watches) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0 ||
      static_cast<unsigned long long>(value) > most_watches) {
    return false;
  }
  watches = static_cast<std::size_t>(value);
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
  bool diff = false;
  bool print = false;

  bool asked() const { return dry_run || diff || print; }
};

// Why -n, --diff and --print do not go with the rest, or "": the same in
// each mode that takes them.
std::string preview_misuse(const preview_options& preview, const site_request& request) {
  if (preview.dry_run && preview.print) {
    return "-n and --print do not go together";
  }
  if (preview.print && preview.diff) {
    return "--print and --diff do not go together";
  }
  if (preview.print && (request.recursive || request.folders.size() > 1)) {
    return "--print takes a single folder, without -r";
  }
  if (preview.print && request.every_user) {
    return "--print takes a single folder, without --users";
  }
  return "";
}

// The options that only some modes read, given where none of those modes
// runs: each mode that comes to read one loosens its line here.
struct mode_options {
  bool port = false;
  bool user_folders = false;
  bool every_user = false;
  bool lowest_user = false;
};

std::string option_outside_its_modes(bool importing, const mode_options& given) {
  if (importing) {
    if (given.every_user) {
      return "--users goes with no --import";
    }
    if (given.lowest_user) {
      return "--min-uid goes with no --import";
    }
    return "";
  }
  if (given.port) {
    return "--port needs --import";
  }
  if (given.lowest_user && !given.every_user && !given.user_folders) {
    return "--min-uid needs --users or --user-folders";
  }
  return "";
}

// Why the options of an import do not go together, or "".
std::string import_misuse(const site_request& request, bool others) {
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

command refused(std::string complaint) {
  command refusal;
  refusal.mode = command_mode::usage_error;
  refusal.complaint = std::move(complaint);
  return refusal;
}

// The choices of every option as read, before the modes' rules are applied.
struct read_options {
  site_request site;
  import_request import;
  watch_settings watch;
  bool watching = false;
  bool importing = false;
  bool jobs_given = false;
  mode_options given;
  preview_options preview;
};

// Reads one option into `read`; returns a complaint where it is refused,
// and "" otherwise.
std::string read_option(int found, read_options& read, char** argv) {
  switch (found) {
    case 'c':
      read.site.action = site_action::check;
      return "";
    case 'j':
      read.jobs_given = true;
      return read_jobs(optarg, read.site.jobs)
                 ? ""
                 : std::string("the number of jobs must be a whole number from 1 up, not '") +
                       optarg + "'";
    case 'q':
      read.site.quiet = true;
      return "";
    case 'r':
      read.site.recursive = true;
      return "";
    case 'v':
      read.site.verbose = true;
      return "";
    case root_option:
      read.site.root = optarg;
      return "";
    case host_option:
      read.site.hosts.emplace_back(optarg);
      return "";
    case watch_option:
      read.watching = true;
      return "";
    case max_watches_option: {
      std::size_t watches = 0;
      if (!read_watches(optarg, watches)) {
        return std::string("the number of watches must be a whole number from 0 to ") +
               std::to_string(most_watches) + ", not '" + optarg + "'";
      }
      read.watch.most_watches = watches;
      return "";
    }
    case width_option:
      return read_width(optarg, read.site.check.width_limit)
                 ? ""
                 : std::string("the width must be a whole number of columns from 1 up, not '") +
                       optarg + "'";
    case lock_wait_option:
      return read_lock_wait(optarg, read.site.lock_wait)
                 ? ""
                 : std::string(
                       "the lock wait must be a whole number of seconds from 0 to 86400, not '") +
                       optarg + "'";
    case 'n':
      read.preview.dry_run = true;
      return "";
    case diff_option:
      read.preview.diff = true;
      return "";
    case print_option:
      read.preview.print = true;
      return "";
    case import_option:
      read.importing = true;
      return "";
    case port_option:
      read.given.port = true;
      return read_port(optarg, read.import.port)
                 ? ""
                 : std::string("the port must be a whole number from 1 to 65535, not '") + optarg +
                       "'";
    case users_option:
      read.given.user_folders = true;
      read.import.user_folders = optarg;
      read.site.user_folders.folder_name = optarg;
      read.site.maps_user_folders = true;
      if (read.import.user_folders.empty() || read.import.user_folders == "." ||
          read.import.user_folders == ".." ||
          read.import.user_folders.find('/') != std::string::npos) {
        return std::string("the users' folder must be a name, not '") + optarg + "'";
      }
      return "";
    case every_user_option:
      read.given.every_user = true;
      read.site.every_user = true;
      read.site.maps_user_folders = true;
      return "";
    case lowest_user_option:
      read.given.lowest_user = true;
      return read_lowest_user(optarg, read.site.user_folders.lowest_user)
                 ? ""
                 : std::string("the lowest user number must be a whole number from 0 up, not '") +
                       optarg + "'";
    case ':': {
      const std::string given = offending_option(argv);
      // The BSD getopt_long that mingw-w64 has comes here, not to '?', for
      // a value given to an option that takes none.
      if (given.rfind("--", 0) == 0 && given.find('=') != std::string::npos) {
        return refused_option_complaint(argv, long_options);
      }
      return "option '" + given + "' needs a value";
    }
    default:
      return refused_option_complaint(argv, long_options);
  }
}

command import_command(read_options& read) {
  std::string misuse =
      import_misuse(read.site, read.watching || read.jobs_given || read.site.quiet ||
                                   read.site.action == site_action::check);
  if (misuse.empty() && read.preview.diff) {
    misuse = "--diff goes with no --import";
  }
  if (misuse.empty()) {
    misuse = preview_misuse(read.preview, read.site);
  }
  if (!misuse.empty()) {
    return refused(misuse);
  }
  command import;
  import.mode = command_mode::import;
  import.import = std::move(read.import);
  import.import.dry_run = read.preview.dry_run;
  import.import.print = read.preview.print;
  import.import.folders = read.site.folders;
  import.import.recursive = read.site.recursive;
  import.import.host = read.site.hosts.front();
  import.import.root = read.site.root;
  import.import.check = read.site.check;
  return import;
}

command site_command(read_options& read) {
  if (read.watch.most_watches && !read.watching) {
    return refused("--max-watches needs --watch");
  }
  if (!read.site.hosts.empty() && !follows_links(read.site)) {
    return refused("--host needs --check and -r");
  }
  if (read.site.verbose && !follows_links(read.site)) {
    return refused("-v needs --check and -r");
  }
  if (read.preview.asked()) {
    if (read.site.action == site_action::check || read.watching) {
      return refused("-n, --diff and --print go with neither --check nor --watch");
    }
    const std::string misuse = preview_misuse(read.preview, read.site);
    if (!misuse.empty()) {
      return refused(misuse);
    }
    read.site.preview = read.preview.print  ? preview_kind::listing
                        : read.preview.diff ? preview_kind::diff
                                            : preview_kind::lines;
  }
  command run;
  run.mode = read.watching ? command_mode::watch : command_mode::site;
  run.site = std::move(read.site);
  run.watch = read.watch;
  return run;
}

}  // namespace

command read_command_line(int argc, char** argv) {
  read_options read;
  read.site.jobs = std::min(processor_count(), most_jobs);
  opterr = 0;
  for (;;) {
    const int found = getopt_long(argc, argv, short_options, long_options, nullptr);
    if (found == -1) {
      break;
    }
    if (found == 'h' || found == 'V') {
      command asked;
      asked.mode = found == 'h' ? command_mode::help : command_mode::version;
      return asked;
    }
    const std::string complaint = read_option(found, read, argv);
    if (!complaint.empty()) {
      return refused(complaint);
    }
  }
  read.site.folders.assign(argv + optind, argv + argc);
  const std::string misplaced = option_outside_its_modes(read.importing, read.given);
  if (!misplaced.empty()) {
    return refused(misplaced);
  }
  return read.importing ? import_command(read) : site_command(read);
}

}  // namespace dirbake
