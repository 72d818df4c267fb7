// Real Gopher clients read a cache that dirbake compiled: a small responder
// on 127.0.0.1 serves it, curl fetches its bytes and lynx renders the menu.
// Then the real servers that Debian ships, gophernicus and pygopherd, serve
// the compiled example site.
//
// Without curl, lynx, gophernicus or pygopherd the tests that need it are
// skipped, unless DIRBAKE_REQUIRE_TOOLS=1 (as in CI), which makes that a
// failure.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "interop_support.h"
#include "program_runner.h"

extern char** environ;

namespace {

using dirbake::testing::crlf_lines;
using dirbake::testing::installed_program;

using dirbake::testing::scratch_directory;

bool wait_readable(int socket_fd, int milliseconds) {
  pollfd watched{socket_fd, POLLIN, 0};
  return poll(&watched, 1, milliseconds) > 0;
}

// Listens on 127.0.0.1 at a port the system picks, which goes to `port`.
// The socket is closed on exec, so that no server run for a connection
// keeps it.
int listen_on_loopback(int& port) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener, 8) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "cannot listen on 127.0.0.1: " << std::strerror(errno);
    if (listener >= 0) {
      close(listener);
    }
    return -1;
  }
  port = ntohs(address.sin_port);
  return listener;
}

// Answers every request, whatever its selector, with the same bytes, as a
// Gopher server that serves a compiled cache does. Stops when destroyed.
class gopher_responder {
 public:
  explicit gopher_responder(std::string reply) : reply_(std::move(reply)) {
    listener_ = listen_on_loopback(port_);
    if (listener_ >= 0) {
      server_ = std::thread([this] { serve(); });
    }
  }

  ~gopher_responder() {
    stopping_ = true;
    if (server_.joinable()) {
      server_.join();
    }
    if (listener_ >= 0) {
      close(listener_);
    }
  }

  gopher_responder(const gopher_responder&) = delete;
  gopher_responder& operator=(const gopher_responder&) = delete;

  int port() const { return port_; }

 private:
  void serve() {
    while (!stopping_) {
      if (!wait_readable(listener_, 50)) {
        continue;
      }
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) {
        continue;
      }
      read_request(client);
      send_all(client);
      close(client);
    }
  }

  // The selector line ends in CR LF; a client that sends none is given up
  // on after a few seconds.
  void read_request(int client) {
    std::string request;
    char chunk[512];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (request.find('\n') == std::string::npos && request.size() < 4096 &&
           std::chrono::steady_clock::now() < deadline && wait_readable(client, 100)) {
      const ssize_t count = recv(client, chunk, sizeof chunk, 0);
      if (count <= 0) {
        break;
      }
      request.append(chunk, static_cast<std::size_t>(count));
    }
  }

  void send_all(int client) {
    std::size_t sent = 0;
    while (sent < reply_.size()) {
      const ssize_t count = send(client, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
      if (count <= 0) {
        return;
      }
      sent += static_cast<std::size_t>(count);
    }
  }

  std::string reply_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread server_;
};

// Runs a shell command, bounded by `timeout`, and returns its standard output.
std::string output_of(const std::string& command) {
  const std::string bounded = "timeout 30 " + command + " </dev/null 2>/dev/null";
  std::FILE* pipe = popen(bounded.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return "";
  }
  std::string output;
  char chunk[4096];
  std::size_t count;
  while ((count = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
    output.append(chunk, count);
  }
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << command;
  return output;
}

bool have_program(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

#define REQUIRE_CLIENT(name) REQUIRE_TOOL(have_program(name), name)

// Info lines, a host given once and carried over, a non-default port, a type
// of two characters, an empty type, a type taken from the selector and type 1
// from an empty path.
const std::string sample_menu =
    "# interop sample\n"
    "host 127.0.0.1\n"
    ": Welcome to the interop test\n"
    ":\n"
    "name=About this server\n"
    "path=0/about.txt\n"
    "name=Software\n"
    "path=1/software\n"
    "port=7070\n"
    ": Some text between the items\n"
    "name=Search the archive\n"
    "type=7\n"
    "path=/search\n"
    "name=Home page\n"
    "type=h7\n"
    "path=web/index.html\n"
    "name=Untyped entry\n"
    "type=\n"
    "name=Top menu\n"
    "path=\n"
    "host=gopher.example.org\n";

const std::string expected_cache =
    "iWelcome to the interop test\ti\t\t\r\n"
    "i\ti\t\t\r\n"
    "0About this server\t0/about.txt\t127.0.0.1\t70\r\n"
    "1Software\t1/software\t127.0.0.1\t7070\r\n"
    "iSome text between the items\ti\t\t\r\n"
    "7Search the archive\t/search\t127.0.0.1\t70\r\n"
    "h7Home page\tweb/index.html\t127.0.0.1\t70\r\n"
    "Untyped entry\tweb/index.html\t127.0.0.1\t70\r\n"
    "1Top menu\t\tgopher.example.org\t70\r\n";

std::string compiled_sample() {
  const scratch_directory scratch;
  EXPECT_TRUE(dirbake::testing::write_file(scratch.run_folder() + "/menu", sample_menu));
  const dirbake::testing::program_result result = dirbake::testing::run_program(scratch);
  EXPECT_NE(result.standard_output.find("Compiled 21 lines."), std::string::npos)
      << result.standard_output;
  const std::string cache = dirbake::testing::read_file(scratch.run_folder() + "/cache");
  EXPECT_EQ(cache, expected_cache);
  return cache;
}

std::string menu_url(const gopher_responder& responder) {
  return "gopher://127.0.0.1:" + std::to_string(responder.port()) + "/1/";
}

TEST(interop, curl_fetches_the_cache_byte_for_byte) {
  REQUIRE_CLIENT("curl");
  const std::string cache = compiled_sample();
  const gopher_responder responder(cache + ".\r\n");
  const std::string body = output_of("curl --silent --max-time 20 " + menu_url(responder));
  EXPECT_EQ(body, cache + ".\r\n");
}

struct shown_entry {
  const char* display;
  const char* link;
};

// lynx lists each entry as "[N]display" and its link as "N. url" under
// References. A client reads one character of type, so for a two-character
// type the second character opens the display string, and an empty type
// makes the name's first character the type.
TEST(interop, lynx_shows_every_entry_and_info_line) {
  REQUIRE_CLIENT("lynx");
  const gopher_responder responder(compiled_sample() + ".\r\n");
  const std::string page = output_of("lynx -dump " + menu_url(responder));
  SCOPED_TRACE("lynx showed:\n" + page);
  for (const char* info : {"Welcome to the interop test", "Some text between the items"}) {
    EXPECT_NE(page.find(info), std::string::npos) << info;
  }
  const shown_entry entries[] = {
      {"About this server", "gopher://127.0.0.1/00/about.txt"},
      {"Software", "gopher://127.0.0.1:7070/11/software"},
      {"Search the archive", "gopher://127.0.0.1/7/search"},
      {"7Home page", "gopher://127.0.0.1/hweb/index.html"},
      {"ntyped entry", "gopher://127.0.0.1/Uweb/index.html"},
      {"Top menu", "gopher://gopher.example.org/1"},
  };
  int number = 0;
  for (const shown_entry& entry : entries) {
    ++number;
    const std::string label = "[" + std::to_string(number) + "]" + entry.display + "\n";
    const std::string reference = " " + std::to_string(number) + ". " + entry.link + "\n";
    EXPECT_NE(page.find(label), std::string::npos) << label;
    EXPECT_NE(page.find(reference), std::string::npos) << reference;
  }
}

// gophernicus and pygopherd serve the example site as they would serve any
// site of compiled menus: each folder's cache is its gophermap. The same
// tests run against both. Each server says what it changes in a menu on the
// way; anything else that differs from the compiled cache is a fault.

// A server of the compiled example site, on 127.0.0.1.
class site_server {
 public:
  virtual ~site_server() = default;

  virtual int port() const = 0;
  // The lines the server sends for `cache`, the compiled menu of the folder
  // whose selector is `folder` ("" for the top).
  virtual std::vector<std::string> menu_as_served(const std::string& cache,
                                                  const std::string& folder) const = 0;
  // What the server sends for a text file that holds `text`.
  virtual std::string text_as_served(const std::string& text) const = 0;
  // What the server sends for a search for `words`, whose script prints
  // `printed` for them.
  virtual std::string search_reply(const std::string& words, const std::string& printed) const = 0;
};

// How gophernicus is run: by default with dirbake's cache for each folder's
// gophermap; otherwise reading the folders' own gophermaps. `wrapper`, where
// given, runs it, as in a mount namespace of its own.
struct gophernicus_settings {
  bool cache_for_gophermap = true;
  std::vector<std::string> wrapper = {};
};

// Runs gophernicus for each connection to a listener on 127.0.0.1, with the
// socket as its standard input and output, as inetd and Debian's
// gophernicus.socket (Accept=yes) run it. Connections are served one at a
// time. A run is killed after ten seconds, and the listener takes no
// connection after two minutes, so that a server that hangs cannot hold up
// the suite.
class gophernicus_server : public site_server {
 public:
  gophernicus_server(const std::string& program, const std::string& root,
                     const gophernicus_settings& settings = {}) {
    listener_ = listen_on_loopback(port_);
    if (listener_ < 0) {
      return;
    }
    arguments_ = settings.wrapper;
    const std::vector<std::string> site = {program, "-r", root};
    arguments_.insert(arguments_.end(), site.begin(), site.end());
    if (settings.cache_for_gophermap) {
      arguments_.insert(arguments_.end(), {"-g", "cache"});
    }
    arguments_.insert(arguments_.end(),
                      {// The links gophernicus makes itself, as the search
                       // script's results, lead back to this listener.
                       "-h", "127.0.0.1", "-p", std::to_string(port_),
                       // No title header and no footer, which would add lines to
                       // a menu: a title and an empty line above, a rule and a
                       // "Gophered by" line below.
                       "-nh", "-nf",
                       // The suite may run as root, which gophernicus refuses
                       // without -nr. -nm keeps its session counts out of System
                       // V shared memory, which would outlive the test; -ns keeps
                       // the test's requests out of syslog.
                       "-nr", "-nm", "-ns"});
    server_ = std::thread([this] { serve(); });
  }

  ~gophernicus_server() override {
    stopping_ = true;
    if (server_.joinable()) {
      server_.join();
    }
    if (listener_ >= 0) {
      close(listener_);
    }
  }

  gophernicus_server(const gophernicus_server&) = delete;
  gophernicus_server& operator=(const gophernicus_server&) = delete;

  int port() const override { return port_; }
  std::vector<std::string> menu_as_served(const std::string& cache,
                                          const std::string& folder) const override;
  std::string text_as_served(const std::string& text) const override;
  // gophernicus sends what the search script prints as it stands.
  std::string search_reply(const std::string&, const std::string& printed) const override {
    return printed;
  }

 private:
  void serve() {
    std::vector<char*> argv;
    for (std::string& argument : arguments_) {
      argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const auto closing_time = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!stopping_ && std::chrono::steady_clock::now() < closing_time) {
      if (!wait_readable(listener_, 50)) {
        continue;
      }
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        continue;
      }
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, client, STDIN_FILENO);
      posix_spawn_file_actions_adddup2(&actions, client, STDOUT_FILENO);
      pid_t child = -1;
      const int error = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
      // The client sees the reply end only once every copy of the socket is
      // closed, the server's and this one.
      close(client);
      if (error != 0) {
        ADD_FAILURE() << "cannot run " << argv[0] << ": " << std::strerror(error);
        continue;
      }
      reap(child);
    }
  }

  // gophernicus ends with status 1 after many a good reply, so the status
  // tells nothing; the reply is what the tests judge.
  static void reap(pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "gophernicus ran for more than ten seconds";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::vector<std::string> arguments_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread server_;
};

// Sends one request line to the server on 127.0.0.1 and returns the reply,
// up to the end of the connection. Gives up after ten seconds.
std::string gopher_fetch(int port, const std::string& request) {
  const int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (connection < 0 ||
      connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "cannot connect to 127.0.0.1:" << port << ": " << std::strerror(errno);
    if (connection >= 0) {
      close(connection);
    }
    return "";
  }
  const std::string line = request + "\r\n";
  std::size_t sent = 0;
  while (sent < line.size()) {
    const ssize_t count = send(connection, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (count <= 0) {
      break;
    }
    sent += static_cast<std::size_t>(count);
  }
  std::string reply;
  char chunk[4096];
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    if (!wait_readable(connection, 100)) {
      continue;
    }
    const ssize_t count = recv(connection, chunk, sizeof chunk, 0);
    if (count <= 0) {
      ended = true;
    } else {
      reply.append(chunk, static_cast<std::size_t>(count));
    }
  }
  close(connection);
  EXPECT_TRUE(ended) << "no end to the reply to \"" << request << "\" after ten seconds";
  return reply;
}

std::string with_crlf(const std::string& text) {
  std::string converted;
  for (const char c : text) {
    if (c == '\n') {
      converted += '\r';
    }
    converted += c;
  }
  return converted;
}

// The lines gophernicus sends for a cache it reads as a gophermap. It reads
// the last field of a line, the port, as a number and writes that number
// back, so the empty port of an info line comes out as "0". The type, the
// display string, the selector and the host, and a port that is a number,
// go out as written: gophernicus puts in its own host and port (from -h and
// -p) only on a line that lacks those fields, which a cache never does. The
// menu ends in a line holding a single dot.
std::vector<std::string> as_gophernicus_serves(const std::string& cache) {
  std::vector<std::string> lines = crlf_lines(cache);
  for (std::string& line : lines) {
    if (!line.empty() && line.back() == '\t') {
      line += '0';
    }
  }
  lines.push_back(".");
  return lines;
}

std::vector<std::string> gophernicus_server::menu_as_served(const std::string& cache,
                                                            const std::string&) const {
  return as_gophernicus_serves(cache);
}

// gophernicus sends a text file with CR LF line ends.
std::string gophernicus_server::text_as_served(const std::string& text) const {
  return with_crlf(text);
}

struct menu_line {
  std::string type;  // as a client reads it: one character
  std::string display;
  std::string selector;
  std::string host;
  std::string port;
};

menu_line parse_menu_line(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream split(line);
  for (std::string field; std::getline(split, field, '\t');) {
    fields.push_back(field);
  }
  fields.resize(4);
  menu_line parsed;
  parsed.type = fields[0].substr(0, 1);
  parsed.display = fields[0].empty() ? "" : fields[0].substr(1);
  parsed.selector = fields[1];
  parsed.host = fields[2];
  parsed.port = fields[3];
  return parsed;
}

// gophernicus answers a selector it cannot serve with an error line of type
// 3 when the selector looks like a folder's, and with the bare error text
// otherwise. pygopherd answers with an error line of type 3, and with nothing
// at all when it fails on the way, as on a port that is not a number.
bool is_error_reply(const std::string& reply) {
  return reply.empty() || reply[0] == '3' || reply.rfind("Error:", 0) == 0;
}

// Debian's pygopherd reads this file; the tests serve with it too, but for
// the settings they need.
const std::string packaged_pygopherd_configuration = "/etc/pygopherd/pygopherd.conf";

struct configuration_setting {
  std::string section;
  std::string key;
  std::string value;
};

// `configuration`, an INI file as Python's configparser reads it, with each
// setting's value in place of the option's, whose continuation lines (those
// that start with a space or tab) go too. A setting the file lacks is added
// at the end of its section, or in a section of its own at the end.
std::string with_settings(const std::string& configuration,
                          const std::vector<configuration_setting>& settings) {
  std::vector<bool> written(settings.size(), false);
  std::string section;
  std::string result;
  const auto add_unwritten = [&](bool with_header) {
    for (std::size_t index = 0; index < settings.size(); ++index) {
      if (written[index] || (!with_header && settings[index].section != section)) {
        continue;
      }
      if (with_header && settings[index].section != section) {
        section = settings[index].section;
        result += "\n[" + section + "]\n";
      }
      result += settings[index].key + " = " + settings[index].value + "\n";
      written[index] = true;
    }
  };
  std::istringstream lines(configuration);
  bool in_replaced_value = false;
  for (std::string line; std::getline(lines, line);) {
    const bool continues = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    if (in_replaced_value && continues) {
      continue;
    }
    in_replaced_value = false;
    if (!line.empty() && line[0] == '[') {
      add_unwritten(false);
      section = line.substr(1, line.find(']') - 1);
    } else if (!line.empty() && !continues && line[0] != '#' && line[0] != ';') {
      std::string key = line.substr(0, line.find_first_of("=:"));
      key.erase(key.find_last_not_of(" \t") + 1);
      for (std::size_t index = 0; index < settings.size(); ++index) {
        if (settings[index].section == section && settings[index].key == key) {
          line = key + " = " + settings[index].value;
          written[index] = true;
          in_replaced_value = true;
        }
      }
    }
    result += line + "\n";
  }
  add_unwritten(false);
  add_unwritten(true);
  return result;
}

// pygopherd reads a folder's menu from its file gophermap, so in each folder
// with a menu that is a symbolic link to the cache, as README.md tells. It
// names the cache by its name, which each new cache takes.
void link_gophermaps(const std::map<std::string, std::string>& menu_folders) {
  for (const auto& menu : menu_folders) {
    // One copied from the clone must not stand in for it.
    std::error_code error;
    std::filesystem::remove(menu.second + "/gophermap", error);
    std::filesystem::create_symlink("cache", menu.second + "/gophermap", error);
    ASSERT_FALSE(error) << "linking " << menu.second << "/gophermap: " << error.message();
  }
}

// The lines pygopherd sends for a cache it reads as the gophermap of the
// folder whose selector is `folder`, when it listens on `port` with the
// server name "127.0.0.1". It takes every line with a tab for a link and
// trims the white space around each field. A selector that starts neither
// with "/" nor with "URL:" it reads as relative to the folder, and puts the
// folder's selector and a "/" in front; an empty selector it first replaces
// with the display string. An empty host becomes its server name, an empty
// port the port it listens on. A cache gives every item all four fields,
// and the example gives only selectors from the top, so only the info lines
// change: their selector "i" goes out as `folder` + "/i", and their empty
// host and port as pygopherd's own. (Were there a file named "i" in the
// folder, pygopherd would take the selector for a link to it and add a
// fifth field "+", for Gopher+.) The type, the display string, and the
// selector, host and port of every item go out as written, and the menu
// ends without a line holding a single dot.
std::vector<std::string> as_pygopherd_serves(const std::string& cache, const std::string& folder,
                                             int port) {
  std::vector<std::string> lines = crlf_lines(cache);
  for (std::string& line : lines) {
    const menu_line item = parse_menu_line(line);
    if (item.type == "i") {
      line = "i" + item.display + "\t" + folder + "/" + item.selector + "\t127.0.0.1\t" +
             std::to_string(port);
    }
  }
  return lines;
}

// Runs pygopherd as Debian's package runs it, from the package's
// configuration with the settings below, which it writes to `folder` (a
// scratch folder that also takes the server's pid file and log). It serves
// `site` until it is destroyed, and for two minutes at most, so that a
// server left behind by a test that crashed cannot keep its port.
class pygopherd_server : public site_server {
 public:
  pygopherd_server(const std::string& program, const std::string& site, const std::string& folder)
      : folder_(folder) {
    // Another program may take the free port between this test's look and
    // pygopherd's bind; then it tries another.
    for (int attempt = 0; attempt < 3 && port_ == 0; ++attempt) {
      int port = 0;
      const int listener = listen_on_loopback(port);
      if (listener < 0) {
        return;
      }
      close(listener);
      if (!dirbake::testing::write_file(configuration_path(), configuration(site, port))) {
        ADD_FAILURE() << "cannot write " << configuration_path();
        return;
      }
      const start_outcome outcome = start(program);
      if (outcome == start_outcome::running) {
        port_ = port;
      } else if (outcome == start_outcome::failed) {
        ADD_FAILURE() << "pygopherd did not start:\n" << log();
        return;
      }
    }
    if (port_ == 0) {
      ADD_FAILURE() << "pygopherd found no free port:\n" << log();
    }
  }

  ~pygopherd_server() override { stop(); }

  pygopherd_server(const pygopherd_server&) = delete;
  pygopherd_server& operator=(const pygopherd_server&) = delete;

  int port() const override { return port_; }

  std::vector<std::string> menu_as_served(const std::string& cache,
                                          const std::string& folder) const override {
    return as_pygopherd_serves(cache, folder, port_);
  }

  // pygopherd sends a text file as it stands, and no closing dot.
  std::string text_as_served(const std::string& text) const override { return text; }

  // pygopherd trims the spaces around the words. Words that start with "+"
  // or "$" it reads as a Gopher+ request: it runs the script without them
  // and puts a line "+-2" (a reply of unknown size) in front of what it
  // prints; the tests' words of that kind find nothing with or without
  // them. For a search without words its check for Gopher+ fails, and it
  // sends nothing at all.
  std::string search_reply(const std::string& words, const std::string& printed) const override {
    if (words.empty()) {
      return "";
    }
    if (words[0] == '+' || words[0] == '$') {
      return "+-2\r\n" + printed;
    }
    return printed;
  }

 private:
  std::string configuration_path() const { return folder_ + "/pygopherd.conf"; }
  std::string log_path() const { return folder_ + "/pygopherd.log"; }
  std::string log() const { return dirbake::testing::read_file(log_path()); }

  std::string configuration(const std::string& site, int port) const {
    return with_settings(
        dirbake::testing::read_file(packaged_pygopherd_configuration),
        {
            {"pygopherd", "interface", "127.0.0.1"},
            {"pygopherd", "port", std::to_string(port)},
            // The host of the links pygopherd makes itself, in info lines
            // and as SERVER_NAME for the search script, as -h for
            // gophernicus.
            {"pygopherd", "servername", "127.0.0.1"},
            {"pygopherd", "root", site},
            // The package's chroot needs root, which the suite need not be,
            // and the search script's /bin/sh is not inside it.
            {"pygopherd", "usechroot", "no"},
            // In the foreground pygopherd stays the process this test stops.
            {"pygopherd", "detach", "no"},
            {"pygopherd", "pidfile", folder_ + "/pygopherd.pid"},
            // Its log goes to standard output, the file pygopherd.log.
            {"logger", "logmethod", "file"},
            // The package's handlers, with scriptexec.ExecHandler before
            // the one for plain files so that pygopherd runs the search
            // script, as README.md tells; otherwise it would send its text.
            {"handlers.HandlerMultiplexer", "handlers",
             "[url.HTMLURLHandler, gophermap.BuckGophermapHandler, mbox.MaildirFolderHandler, "
             "mbox.MaildirMessageHandler, UMN.UMNDirHandler, html.HTMLFileTitleHandler, "
             "mbox.MBoxMessageHandler, mbox.MBoxFolderHandler, scriptexec.ExecHandler, "
             "file.FileHandler]"},
        });
  }

  enum class start_outcome { running, port_taken, failed };

  // pygopherd runs under timeout(1), which ends it after two minutes and
  // passes it the signal that stops it sooner. It logs "Running." once it
  // listens.
  start_outcome start(const std::string& program) {
    std::vector<std::string> arguments = {"timeout", "120", program, configuration_path()};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
      argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const std::string log_file = log_path();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int error = posix_spawnp(&runner_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
      runner_ = -1;
      ADD_FAILURE() << "cannot run timeout " << program << ": " << std::strerror(error);
      return start_outcome::failed;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (log().find("Running.") != std::string::npos) {
        return start_outcome::running;
      }
      int status = 0;
      if (waitpid(runner_, &status, WNOHANG) == runner_) {
        runner_ = -1;
        return log().find("Address already in use") != std::string::npos ? start_outcome::port_taken
                                                                         : start_outcome::failed;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    return start_outcome::failed;
  }

  // On SIGTERM, which timeout passes on, pygopherd ends its process group
  // (itself and the children that serve connections) and exits. What still
  // runs after ten seconds is killed: the group, which the pid file names
  // as pygopherd leads it, and timeout.
  void stop() {
    if (runner_ <= 0) {
      return;
    }
    kill(runner_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(runner_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        const long group =
            std::atol(dirbake::testing::read_file(folder_ + "/pygopherd.pid").c_str());
        if (group > 1) {
          kill(static_cast<pid_t>(-group), SIGKILL);
        }
        kill(runner_, SIGKILL);
        waitpid(runner_, &status, 0);
        ADD_FAILURE() << "pygopherd did not stop within ten seconds:\n" << log();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    runner_ = -1;
  }

  std::string folder_;
  pid_t runner_ = -1;
  int port_ = 0;
};

// The servers the example site is served by, each by its name in the tests'
// names.
struct site_server_kind {
  const char* name;
  // The installed server, or "" when it is not.
  std::string (*installed)();
  // Sets the compiled site up for the server; may be null.
  void (*set_up_site)(const std::map<std::string, std::string>& menu_folders);
  // Serves the compiled `site`, with any files of its own in `folder`.
  std::unique_ptr<site_server> (*serve)(const std::string& program, const std::string& site,
                                        const std::string& folder);
};

void PrintTo(const site_server_kind& kind, std::ostream* out) {
  *out << kind.name;
}

const site_server_kind site_server_kinds[] = {
    {"gophernicus", [] { return installed_program("gophernicus"); }, nullptr,
     [](const std::string& program, const std::string& site,
        const std::string&) -> std::unique_ptr<site_server> {
       return std::make_unique<gophernicus_server>(program, site);
     }},
    {"pygopherd",
     []() -> std::string {
       return access(packaged_pygopherd_configuration.c_str(), R_OK) == 0
                  ? installed_program("pygopherd")
                  : "";
     },
     link_gophermaps,
     [](const std::string& program, const std::string& site,
        const std::string& folder) -> std::unique_ptr<site_server> {
       return std::make_unique<pygopherd_server>(program, site, folder);
     }},
};

// The host the example menus name for the site itself: links to it are the
// site's own.
const std::string site_host = "localhost";

// A folder's selector in the form that names it in menu_folders_: both
// servers read "/" as the top, and "/software/" as "/software".
std::string folder_selector(std::string selector) {
  while (!selector.empty() && selector.back() == '/') {
    selector.pop_back();
  }
  return selector;
}

// The example site, copied to a scratch folder, compiled with the built
// dirbake and served by each server in turn.
class served_example_site : public ::testing::TestWithParam<site_server_kind> {
 protected:
  void SetUp() override {
    const std::string program = GetParam().installed();
    REQUIRE_TOOL(!program.empty(), GetParam().name);
    ASSERT_NO_FATAL_FAILURE(copy_site());
    ASSERT_NO_FATAL_FAILURE(compile_site());
    if (GetParam().set_up_site != nullptr) {
      ASSERT_NO_FATAL_FAILURE(GetParam().set_up_site(menu_folders_));
    }
    const std::string server_folder = scratch_.run_folder() + "/server";
    ASSERT_TRUE(std::filesystem::create_directory(server_folder));
    server_ = GetParam().serve(program, site_, server_folder);
    ASSERT_NE(server_->port(), 0);
  }

  int port() const { return server_->port(); }
  const char* server_name() const { return GetParam().name; }

  std::string cache_of(const std::string& selector) const {
    return dirbake::testing::read_file(menu_folders_.at(selector) + "/cache");
  }

  const scratch_directory scratch_;
  std::string site_;
  // Each folder of the site that holds a menu, by the selector that names
  // it: "" for the top, "/software" for the folder software.
  std::map<std::string, std::string> menu_folders_;
  std::unique_ptr<site_server> server_;

 private:
  void copy_site() {
    namespace fs = std::filesystem;
    site_ = scratch_.run_folder() + "/site";
    std::error_code error;
    fs::copy(DIRBAKE_EXAMPLE_SITE, site_,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    ASSERT_FALSE(error) << "copying " << DIRBAKE_EXAMPLE_SITE << ": " << error.message();
    if (fs::is_regular_file(site_ + "/menu")) {
      menu_folders_[""] = site_;
    }
    // Caches compiled in the clone must not stand in for this run's.
    std::vector<fs::path> caches;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(site_)) {
      if (entry.path().filename() == "cache") {
        caches.push_back(entry.path());
      } else if (entry.is_directory() && fs::is_regular_file(entry.path() / "menu")) {
        const std::string relative = fs::relative(entry.path(), site_).generic_string();
        menu_folders_["/" + relative] = entry.path().string();
      }
    }
    for (const fs::path& cache : caches) {
      fs::remove(cache);
    }
    ASSERT_EQ(menu_folders_.count(""), 1u) << "the example site has no top menu";
  }

  void compile_site() {
    // One run from above compiles every folder of the site that holds a menu.
    const dirbake::testing::program_result result =
        dirbake::testing::run_program(scratch_, {"-r", "site"});
    EXPECT_EQ(result.exit_status, 0) << result.standard_output;
    for (const auto& menu : menu_folders_) {
      const std::string line = (menu.first.empty() ? "site" : "site" + menu.first) + ": Compiled ";
      EXPECT_NE(result.standard_output.find(line), std::string::npos) << line << "\n"
                                                                      << result.standard_output;
    }
    for (const auto& menu : menu_folders_) {
      ASSERT_TRUE(std::filesystem::is_regular_file(menu.second + "/cache"))
          << "no cache in " << menu.second;
    }
    // gophernicus serves only what everyone may read, and runs only what
    // everyone may run, whatever the umask of this run.
    namespace fs = std::filesystem;
    const auto open_up = [](const fs::path& path) {
      fs::perms added = fs::perms::group_read | fs::perms::others_read;
      if (fs::is_directory(path) ||
          (fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none) {
        added |= fs::perms::group_exec | fs::perms::others_exec;
      }
      fs::permissions(path, added, fs::perm_options::add);
    };
    open_up(site_);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(site_)) {
      if (!entry.is_symlink()) {
        open_up(entry.path());
      }
    }
  }
};

TEST_P(served_example_site, sends_each_menu_as_compiled_but_for_the_fields_it_rewrites) {
  for (const auto& menu : menu_folders_) {
    SCOPED_TRACE("the menu of \"" + menu.first + "\"");
    EXPECT_EQ(crlf_lines(gopher_fetch(port(), menu.first)),
              server_->menu_as_served(cache_of(menu.first), menu.first));
  }
}

// Each link of type 0 or 1 to the site's own host leads to what it names:
// the text file as the server sends text, or the folder's menu. Every menu
// must be reached by a link, so that a site whose links all went elsewhere
// cannot pass.
TEST_P(served_example_site, every_local_link_to_a_text_or_a_menu_resolves) {
  std::set<std::string> linked_menus;
  int text_links = 0;
  for (const auto& menu : menu_folders_) {
    for (const std::string& line : crlf_lines(gopher_fetch(port(), menu.first))) {
      const menu_line link = parse_menu_line(line);
      if (link.host != site_host || (link.type != "0" && link.type != "1")) {
        continue;
      }
      SCOPED_TRACE("the link \"" + line + "\" in the menu of \"" + menu.first + "\"");
      const std::string reply = gopher_fetch(port(), link.selector);
      if (is_error_reply(reply)) {
        ADD_FAILURE() << server_name() << " answered:\n" << reply;
        continue;
      }
      if (link.type == "0") {
        ++text_links;
        const std::string file = site_ + link.selector;
        EXPECT_EQ(reply, server_->text_as_served(dirbake::testing::read_file(file))) << file;
      } else if (menu_folders_.count(folder_selector(link.selector)) == 0) {
        ADD_FAILURE() << "the link leads to a folder without a menu";
      } else {
        const std::string folder = folder_selector(link.selector);
        linked_menus.insert(folder);
        EXPECT_EQ(crlf_lines(reply), server_->menu_as_served(cache_of(folder), folder));
      }
    }
  }
  std::set<std::string> all_menus;
  for (const auto& menu : menu_folders_) {
    all_menus.insert(menu.first);
  }
  EXPECT_EQ(linked_menus, all_menus) << "menus linked on host " << site_host;
  EXPECT_GT(text_links, 0) << "no text file linked on host " << site_host;
}

// lynx numbers the items as "[N]display" and shows info text indented.
TEST_P(served_example_site, lynx_shows_every_item_and_info_line) {
  REQUIRE_CLIENT("lynx");
  for (const auto& menu : menu_folders_) {
    const std::string url = "gopher://127.0.0.1:" + std::to_string(port()) + "/1" + menu.first;
    const std::string page = output_of("lynx -dump -width=200 '" + url + "'");
    SCOPED_TRACE("lynx showed " + url + " as:\n" + page);
    int number = 0;
    for (const std::string& line : crlf_lines(cache_of(menu.first))) {
      const menu_line item = parse_menu_line(line);
      if (item.type == "i") {
        if (!item.display.empty()) {
          EXPECT_NE(page.find("   " + item.display + "\n"), std::string::npos) << item.display;
        }
        continue;
      }
      const std::string label = "[" + std::to_string(++number) + "]" + item.display + "\n";
      EXPECT_NE(page.find(label), std::string::npos) << label;
    }
    EXPECT_GT(number, 0);
  }
}

// The top menu's search runs the site's script, which lists the text files
// that hold the words, whatever their case, and runs nothing it is sent.
TEST_P(served_example_site, search_lists_the_text_files_that_hold_the_words) {
  std::vector<std::string> searches;
  for (const std::string& line : crlf_lines(gopher_fetch(port(), ""))) {
    if (parse_menu_line(line).type == "7") {
      searches.push_back(parse_menu_line(line).selector);
    }
  }
  ASSERT_EQ(searches.size(), 1u);
  const std::string& search = searches.front();
  const std::string here = "\t127.0.0.1\t" + std::to_string(port()) + "\r\n";

  const std::string nothing = "iNothing found.\ti\t\t\r\n.\r\n";
  const std::string planted = site_ + "/planted";
  struct search_case {
    std::string words;
    std::string printed;  // by the script, for these words
  };
  const search_case cases[] = {
      {"BUILD", "0software/BUILD.txt\t/software/BUILD.txt" + here + ".\r\n"},
      {"\"Cache\" beside IT",
       "0about.txt\t/about.txt" + here + "0software/NEWS.txt\t/software/NEWS.txt" + here + ".\r\n"},
      {"no such words", nothing},
      {"", nothing},
      // Shell code among the words is never run.
      {"$(touch " + planted + ")", nothing},
      {"`touch " + planted + "`", nothing},
      {"x'; touch " + planted + "; '", nothing},
  };
  for (const search_case& search_for : cases) {
    EXPECT_EQ(gopher_fetch(port(), search + "\t" + search_for.words),
              server_->search_reply(search_for.words, search_for.printed))
        << search_for.words;
  }
  EXPECT_FALSE(std::filesystem::exists(planted));
}

INSTANTIATE_TEST_SUITE_P(, served_example_site, ::testing::ValuesIn(site_server_kinds),
                         [](const ::testing::TestParamInfo<site_server_kind>& info) {
                           return std::string(info.param.name);
                         });

// A site of compiled folders and maps written by hand, served by
// gophernicus as the README sets it up: without -g cache, each compiled
// folder's gophermap a link to its cache, the maps written by hand where
// they are, and the top's map taking the compiled menu in with "=cache",
// then listing the users' folders with "~".
class mixed_site_served : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = installed_program("gophernicus");
    REQUIRE_TOOL(!program_.empty(), "gophernicus");
    site_ = scratch_.run_folder() + "/site";
    namespace fs = std::filesystem;
    fs::create_directories(site_ + "/software");
    fs::create_directories(site_ + "/hand");
    write(site_ + "/menu", top_menu);
    write(site_ + "/gophermap", "=cache\n~\n");
    write(site_ + "/about.txt", "About this site.\n");
    write(site_ + "/software/menu",
          "host localhost\nname=News\ntype=0\npath=/software/NEWS.txt\n"
          "name=Back to the top\ntype=1\npath=/\n");
    fs::create_symlink("cache", site_ + "/software/gophermap");
    write(site_ + "/software/NEWS.txt", "Nothing new.\n");
    write(site_ + "/hand/gophermap",
          "Written by hand\r\n0Notes\tnotes.txt\r\n1Back to the top\t/\tlocalhost\t70\r\n");
    write(site_ + "/hand/notes.txt", "Notes by hand.\n");
  }

  static void write(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(dirbake::testing::write_file(path, bytes)) << path;
  }

  // gophernicus serves only what everyone may read.
  static void open_to_everyone(const std::string& top) {
    namespace fs = std::filesystem;
    const auto open_up = [](const fs::path& path) {
      fs::perms added = fs::perms::group_read | fs::perms::others_read;
      if (fs::is_directory(path)) {
        added |= fs::perms::group_exec | fs::perms::others_exec;
      }
      fs::permissions(path, added, fs::perm_options::add);
    };
    open_up(top);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
      if (!entry.is_symlink()) {
        open_up(entry.path());
      }
    }
  }

  // Every menu reached from the top by links of type 0 and 1 to this
  // server, by selector, each answered; a text is checked against its file.
  std::map<std::string, std::vector<std::string>> walk_links(const gophernicus_server& server,
                                                             const std::string& user_folder) {
    std::map<std::string, std::vector<std::string>> menus;
    std::vector<std::string> waiting = {""};
    while (!waiting.empty()) {
      const std::string selector = waiting.back();
      waiting.pop_back();
      if (menus.count(selector) != 0) {
        continue;
      }
      const std::vector<std::string> lines = crlf_lines(gopher_fetch(server.port(), selector));
      menus[selector] = lines;
      for (const std::string& line : lines) {
        const menu_line link = parse_menu_line(line);
        if ((link.host != site_host && link.host != "127.0.0.1") ||
            (link.type != "0" && link.type != "1")) {
          continue;
        }
        SCOPED_TRACE("the link \"" + line + "\" in the menu of \"" + selector + "\"");
        if (link.type == "1") {
          waiting.push_back(folder_selector(link.selector));
          continue;
        }
        const std::string reply = gopher_fetch(server.port(), link.selector);
        EXPECT_FALSE(is_error_reply(reply)) << reply;
        const std::string user_prefix = "/~" + std::string(test_account) + "/";
        const std::string file = link.selector.rfind(user_prefix, 0) == 0
                                     ? user_folder + "/" + link.selector.substr(user_prefix.size())
                                     : site_ + link.selector;
        EXPECT_EQ(reply, server.text_as_served(dirbake::testing::read_file(file))) << file;
      }
    }
    for (const auto& menu : menus) {
      EXPECT_FALSE(menu.second.empty() || is_error_reply(menu.second.front()))
          << "the menu of \"" << menu.first << "\"";
    }
    return menus;
  }

  std::vector<std::string> hand_map_as_served(int port) const {
    return {"iWritten by hand\t\tnull.host\t1",
            "0Notes\t/hand/notes.txt\t127.0.0.1\t" + std::to_string(port),
            "1Back to the top\t/\tlocalhost\t70", "."};
  }

  std::vector<std::string> cache_as_served(const std::string& folder) const {
    return as_gophernicus_serves(dirbake::testing::read_file(folder + "/cache"));
  }

  static constexpr const char* test_account = "tildetest";
  static constexpr const char* top_menu =
      "host localhost\n: Welcome\nname=About\ntype=0\npath=/about.txt\n"
      "name=Software\ntype=1\npath=/software\nname=By hand\ntype=1\npath=/hand\n";

  const scratch_directory scratch_;
  std::string program_;
  std::string site_;
};

TEST_F(mixed_site_served, every_local_link_is_answered) {
  const dirbake::testing::program_result compiled =
      dirbake::testing::run_program(scratch_, {"-q", "-r", "site"});
  EXPECT_EQ(compiled.standard_output, "");
  EXPECT_EQ(compiled.exit_status, 0);
  const dirbake::testing::program_result checked =
      dirbake::testing::run_program(scratch_, {"-c", "-r", "site"});
  EXPECT_EQ(checked.standard_output,
            "site: no problems\nsite/hand: holds a gophermap and no menu; not compiled\n"
            "site/software: no problems\n5 links followed, 0 not followed\n");
  EXPECT_EQ(checked.exit_status, 0);
  open_to_everyone(site_);
  gophernicus_server server(program_, site_, {false});
  ASSERT_NE(server.port(), 0);
  const auto menus = walk_links(server, "");
  EXPECT_EQ(menus.size(), 3u);
  ASSERT_EQ(menus.count(""), 1u);
  EXPECT_EQ(menus.at(""), cache_as_served(site_));
  ASSERT_EQ(menus.count("/software"), 1u);
  EXPECT_EQ(menus.at("/software"), cache_as_served(site_ + "/software"));
  ASSERT_EQ(menus.count("/hand"), 1u);
  EXPECT_EQ(menus.at("/hand"), hand_map_as_served(server.port()));
}

// The users' list needs an account with a folder: one is made for the test
// in a passwd file that gophernicus alone sees, bound over /etc/passwd in a
// mount namespace of its own, so that the host gets no account, even should
// the test die. Root compiles the user's folder, as from its crontab.
TEST_F(mixed_site_served, the_top_lists_the_users_folders_after_the_compiled_menu) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to lay down a folder of a test account and to show gophernicus "
                    "that account in a mount namespace of its own";
  }
  const std::string unshare = installed_program("unshare");
  REQUIRE_TOOL(!unshare.empty(), "unshare");
  unsigned user = 1500;
  while (getpwuid(user) != nullptr) {
    ++user;
  }
  const std::string home = scratch_.run_folder() + "/home";
  const std::string folder = home + "/public_gopher";
  std::filesystem::create_directories(folder);
  write(folder + "/menu",
        "host localhost\nname=Hello\ntype=0\npath=/~tildetest/hello.txt\n"
        "name=Back to the host\ntype=1\npath=/\n");
  write(folder + "/hello.txt", "Hello from a user.\n");
  std::filesystem::create_symlink("cache", folder + "/gophermap");
  for (const std::string& path : {home, folder, folder + "/menu", folder + "/hello.txt"}) {
    ASSERT_EQ(chown(path.c_str(), user, user), 0) << path;
  }
  ASSERT_EQ(lchown((folder + "/gophermap").c_str(), user, user), 0);
  const std::string passwd = scratch_.top() + "/passwd";
  write(passwd, "root:x:0:0:root:/root:/bin/sh\n" + std::string(test_account) + ":x:" +
                    std::to_string(user) + ":" + std::to_string(user) + "::" + home + ":/bin/sh\n");

  const dirbake::testing::program_result compiled =
      dirbake::testing::run_program(scratch_, {"-q", "-r", "site", "home/public_gopher"});
  EXPECT_EQ(compiled.standard_output, "");
  EXPECT_EQ(compiled.exit_status, 0);
  open_to_everyone(site_);
  open_to_everyone(home);
  gophernicus_settings settings;
  settings.cache_for_gophermap = false;
  settings.wrapper = {unshare,
                      "--mount",
                      "--propagation",
                      "private",
                      "/bin/sh",
                      "-c",
                      "mount --bind \"$0\" /etc/passwd && exec \"$@\"",
                      passwd};
  gophernicus_server server(program_, site_, settings);
  ASSERT_NE(server.port(), 0);
  const auto menus = walk_links(server, folder);
  EXPECT_EQ(menus.size(), 4u);
  ASSERT_EQ(menus.count(""), 1u);
  std::vector<std::string> top = cache_as_served(site_);
  ASSERT_EQ(menus.at("").size(), top.size() + 1);
  const menu_line listed = parse_menu_line(menus.at("")[top.size() - 1]);
  EXPECT_EQ(listed.type, "1");
  EXPECT_EQ(listed.display.rfind("~" + std::string(test_account) + " ", 0), 0u) << listed.display;
  EXPECT_EQ(listed.selector, "/~" + std::string(test_account) + "/");
  top.insert(top.end() - 1, menus.at("")[top.size() - 1]);
  EXPECT_EQ(menus.at(""), top);
  ASSERT_EQ(menus.count("/~tildetest"), 1u);
  EXPECT_EQ(menus.at("/~tildetest"), cache_as_served(folder));
  EXPECT_EQ(menus.at("/hand"), hand_map_as_served(server.port()));
  EXPECT_EQ(getpwnam(test_account), nullptr) << "the test account is left on the host";
}

}  // namespace
