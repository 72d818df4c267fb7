// Real Gopher clients read a cache that dirbake compiled: a small responder
// on 127.0.0.1 serves it, curl fetches its bytes and lynx renders the menu.
//
// Without curl or lynx on the PATH the tests are skipped, unless
// DIRBAKE_REQUIRE_TOOLS=1 (as in CI), which makes that a failure.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "program_runner.h"

namespace {

using dirbake::testing::scratch_directory;

// Answers every request, whatever its selector, with the same bytes, as a
// Gopher server that serves a compiled cache does. Stops when destroyed.
class gopher_responder {
 public:
  explicit gopher_responder(std::string reply) : reply_(std::move(reply)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1: " << std::strerror(errno);
      return;
    }
    port_ = ntohs(address.sin_port);
    server_ = std::thread([this] { serve(); });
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
  static bool wait_readable(int socket_fd, int milliseconds) {
    pollfd watched{socket_fd, POLLIN, 0};
    return poll(&watched, 1, milliseconds) > 0;
  }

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

#define REQUIRE_CLIENT(name)                                                    \
  do {                                                                          \
    if (!have_program(name)) {                                                  \
      if (dirbake::testing::environment("DIRBAKE_REQUIRE_TOOLS", "0") == "1") { \
        FAIL() << name << " is not installed";                                  \
      }                                                                         \
      GTEST_SKIP() << name << " is not installed";                              \
    }                                                                           \
  } while (false)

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

}  // namespace
