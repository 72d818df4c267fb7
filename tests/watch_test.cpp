// Runs the built dirbake with --watch in a scratch site, changes the site
// as editors and users do while it runs, and compares what it prints, the
// files it leaves and its exit status, byte for byte. Each case waits for
// the line it expects, with a deadline, rather than for a fixed time. The
// saves and the folders that come and go are tried both with the system's
// notices of changes and with the watch looking for them every 20
// milliseconds, as it does where there are none.
//
// That nothing more was compiled than expected shows in the console once
// the watch waits for the system again with nothing left to do, as it does
// with no time limit: the test waits for that too, so that a compile of its
// own cache, say, would have shown before the next change.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end_support.h"
#include "program_runner.h"
#include "tree_cases.h"

namespace {

using dirbake::testing::file_state;
using dirbake::testing::running_program;
using dirbake::testing::scratch_directory;
using dirbake::testing::tree;

using clock_type = std::chrono::steady_clock;

// Far longer than a change takes to be compiled, also under a sanitizer
// and among many tests at once.
constexpr auto patience = std::chrono::seconds(20);

const std::string polling_interval = "20";
const std::string polling_notice =
    "dirbake: cannot watch for changes (DIRBAKE_WATCH_POLL is set); looking every 20 "
    "milliseconds instead\n";

enum class watching { notified, polled };

const char* name_of(watching how) {
  return how == watching::notified ? "notified" : "polled";
}

std::ostream& operator<<(std::ostream& out, watching how) {
  return out << name_of(how);
}

// A menu of `count` lines of information text, and the cache it compiles to.
struct info_menu {
  std::string menu;
  std::string cache;
};

info_menu lines_of(int count, const std::string& word) {
  info_menu made;
  for (int line = 0; line < count; ++line) {
    made.menu += ": " + word + "\n";
    made.cache += "i" + word + "\ti\t\t\r\n";
  }
  return made;
}

std::string compiled(const std::string& path, int lines) {
  return path + ": Compiled " + std::to_string(lines) + " lines.\n";
}

file_state file(const std::string& bytes) {
  return file_state::file(bytes);
}

file_state folder() {
  return file_state::folder();
}

// An editor that writes the file where it stands.
void write_in_place(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(dirbake::testing::write_file(path, bytes)) << path;
}

// An editor that writes a new file and renames it over the old one.
void write_and_rename(const std::string& path, const std::string& bytes) {
  const std::string written = path + ".new";
  ASSERT_TRUE(dirbake::testing::write_file(written, bytes)) << written;
  ASSERT_EQ(std::rename(written.c_str(), path.c_str()), 0) << path;
}

void make_folder(const std::string& path) {
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
}

void move(const std::string& from, const std::string& to) {
  ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from << " to " << to;
}

void remove_tree(const std::string& path) {
  const std::string command = "rm -rf '" + path + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void find_temporary_files(const std::string& folder, std::vector<std::string>& found) {
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) {
    return;
  }
  std::vector<std::string> below;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    const std::string path = folder + "/" + name;
    struct stat status;
    if (name == "." || name == ".." || lstat(path.c_str(), &status) != 0) {
      continue;
    }
    if (name.rfind(".cache-", 0) == 0) {
      found.push_back(path);
    }
    if (S_ISDIR(status.st_mode)) {
      below.push_back(path);
    }
  }
  closedir(listing);
  for (const std::string& path : below) {
    find_temporary_files(path, found);
  }
}

std::vector<std::string> temporary_files_below(const std::string& folder) {
  std::vector<std::string> found;
  find_temporary_files(folder, found);
  return found;
}

// Every entry below `top`, compared with `expected` as the end-to-end
// tables compare a tree.
void expect_tree(const std::string& top, const tree& entries) {
  const std::map<std::string, file_state> expected(entries.begin(), entries.end());
  const std::map<std::string, file_state> found = dirbake::testing::tree_found(top, expected);
  bool alike = found.size() == expected.size();
  for (const auto& [path, state] : expected) {
    const auto there = found.find(path);
    alike = alike && there != found.end() && dirbake::testing::same(there->second, state);
  }
  EXPECT_TRUE(alike) << "tree found:\n"
                     << dirbake::testing::describe_tree(found) << "expected:\n"
                     << dirbake::testing::describe_tree(expected);
}

// Whether the process waits in poll(2) or ppoll(2) for its descriptors
// with no time limit; none where the system does not show what it waits in.
std::optional<bool> waits_without_time_limit(int process) {
  std::ifstream state("/proc/" + std::to_string(process) + "/syscall");
  std::string number;
  std::string descriptors;
  std::string count;
  std::string limit;
  if (!(state >> number)) {
    return std::nullopt;
  }
  if (!(state >> descriptors >> count >> limit)) {
    return false;
  }
  const unsigned long long limit_value = std::stoull(limit, nullptr, 16);
#if defined(SYS_poll)
  // The limit is an int of milliseconds, -1 for none.
  if (number == std::to_string(SYS_poll)) {
    return (limit_value & 0xffffffffULL) == 0xffffffffULL;
  }
#endif
#if defined(SYS_ppoll)
  // The limit is a pointer to a time, null for none.
  if (number == std::to_string(SYS_ppoll)) {
    return limit_value == 0;
  }
#endif
  return false;
}

// How many folders the process watches with inotify, as /proc shows its
// watches; none where it does not.
std::optional<int> inotify_watches(int process) {
  const std::string folder = "/proc/" + std::to_string(process);
  DIR* listing = opendir((folder + "/fd").c_str());
  if (listing == nullptr) {
    return std::nullopt;
  }
  std::optional<int> watches;
  while (const dirent* entry = readdir(listing)) {
    char target[256] = {};
    const std::string name = entry->d_name;
    if (readlink((folder + "/fd/" + name).c_str(), target, sizeof target - 1) < 0 ||
        std::string(target) != "anon_inode:inotify") {
      continue;
    }
    std::ifstream details(folder + "/fdinfo/" + name);
    watches = watches.value_or(0);
    for (std::string line; std::getline(details, line);) {
      *watches += line.rfind("inotify wd:", 0) == 0 ? 1 : 0;
    }
  }
  closedir(listing);
  return watches;
}

// The inodes of the folders the process watches with inotify, as /proc
// shows its watches; none where it does not.
std::optional<std::set<unsigned long long>> watched_inodes(int process) {
  const std::string folder = "/proc/" + std::to_string(process);
  DIR* listing = opendir((folder + "/fd").c_str());
  if (listing == nullptr) {
    return std::nullopt;
  }
  std::set<unsigned long long> inodes;
  while (const dirent* entry = readdir(listing)) {
    char target[256] = {};
    const std::string name = entry->d_name;
    if (readlink((folder + "/fd/" + name).c_str(), target, sizeof target - 1) < 0 ||
        std::string(target) != "anon_inode:inotify") {
      continue;
    }
    std::ifstream details(folder + "/fdinfo/" + name);
    for (std::string line; std::getline(details, line);) {
      const std::size_t inode = line.find(" ino:");
      if (line.rfind("inotify wd:", 0) == 0 && inode != std::string::npos) {
        inodes.insert(std::stoull(line.substr(inode + 5), nullptr, 16));
      }
    }
  }
  closedir(listing);
  return inodes;
}

unsigned long long inode_of(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

std::size_t folders_in(const tree& entries) {
  return static_cast<std::size_t>(
      std::count_if(entries.begin(), entries.end(), [](const auto& entry) {
        return entry.second.kind == dirbake::testing::file_kind::directory;
      }));
}

// Console output without the banner of the first compile, once the
// banner is whole; empty before.
std::string without_banner(const std::string& output) {
  const std::size_t banner_end = output.find('\n', 1);
  return banner_end == std::string::npos ? "" : output.substr(banner_end + 1);
}

// A site laid down in a scratch folder and dirbake watching it from there.
class watched_site {
 public:
  // `before_start`, where given, is done to the site once it is laid down.
  watched_site(const tree& laid, const std::vector<std::string>& arguments,
               watching how = watching::notified, bool banner = true,
               const std::function<void(const std::string& site)>& before_start = {})
      : how_(how), banner_(banner) {
    dirbake::testing::lay_down_tree(scratch_.run_folder(), laid);
    if (before_start) {
      before_start(scratch_.run_folder());
    }
    dirbake::testing::run_settings settings;
    if (how == watching::polled) {
      settings.wrapper = {"env", "DIRBAKE_WATCH_POLL=" + polling_interval};
    }
    std::vector<std::string> words = {"--watch"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    program_ = std::make_unique<running_program>(scratch_, words, settings);
  }

  std::string at(const std::string& path) const { return scratch_.run_folder() + "/" + path; }
  // Beside the site, outside the folders it watches.
  std::string outside(const std::string& path) const { return scratch_.top() + "/" + path; }
  const scratch_directory& scratch() const { return scratch_; }
  running_program& program() { return *program_; }

  // What it printed after the banner.
  std::string console() const {
    const std::string output = program_->standard_output();
    return banner_ ? without_banner(output) : output;
  }

  // Waits until the console reads `expected` and the watch has nothing
  // left to do, and fails at once where the console reads anything else
  // than a beginning of it.
  ::testing::AssertionResult prints(const std::string& expected) {
    ::testing::AssertionResult shown = shows(expected);
    if (!shown) {
      return shown;
    }
    const ::testing::AssertionResult idle = settles();
    if (!idle) {
      return idle;
    }
    return shows(expected);
  }

  // Waits until the console reads `expected`.
  ::testing::AssertionResult shows(const std::string& expected) {
    const auto deadline = clock_type::now() + patience;
    for (;;) {
      const std::string shown = console();
      if (shown == expected) {
        return ::testing::AssertionSuccess();
      }
      if (expected.compare(0, shown.size(), shown) != 0) {
        return ::testing::AssertionFailure() << "the console reads:\n"
                                             << shown << "instead of:\n"
                                             << expected;
      }
      if (program_->has_ended() || clock_type::now() > deadline) {
        return ::testing::AssertionFailure()
               << (program_->has_ended() ? "the watch ended" : "no more came in time")
               << "; the console reads:\n"
               << shown << "instead of:\n"
               << expected << "standard error:\n"
               << program_->standard_error();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Waits until the watch waits for the system with no time limit, as it
  // does when no compile is due. Looking every few milliseconds, it always
  // has one: there, a wait longer than a look.
  ::testing::AssertionResult settles() {
    if (how_ == watching::polled) {
      std::this_thread::sleep_for(std::chrono::milliseconds(3 * std::stoi(polling_interval)));
      return ::testing::AssertionSuccess();
    }
    const auto deadline = clock_type::now() + patience;
    for (;;) {
      const std::optional<bool> idle = waits_without_time_limit(program_->process());
      if (!idle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return ::testing::AssertionSuccess();
      }
      if (*idle) {
        return ::testing::AssertionSuccess();
      }
      if (program_->has_ended() || clock_type::now() > deadline) {
        return ::testing::AssertionFailure()
               << "the watch never waited with nothing to do; the console reads:\n"
               << console();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Where the system shows them, the watch has a watch on `count`
  // folders: one on each folder it keeps compiled, and none on one that
  // left, which the system would go on telling of wherever it went.
  void expect_watches(std::size_t count) {
    if (how_ != watching::notified) {
      return;
    }
    const std::optional<int> watches = inotify_watches(program_->process());
    if (watches) {
      EXPECT_EQ(static_cast<std::size_t>(*watches), count) << "folders watched";
    }
  }

  // Waits until the file holds `bytes`.
  ::testing::AssertionResult holds(const std::string& path, const std::string& bytes) {
    const auto deadline = clock_type::now() + patience;
    for (;;) {
      const std::string found = dirbake::testing::read_file(path);
      if (found == bytes) {
        return ::testing::AssertionSuccess();
      }
      if (program_->has_ended() || clock_type::now() > deadline) {
        return ::testing::AssertionFailure() << path << " holds:\n" << found;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Ends the watch as a service manager does, which it takes for success,
  // and judges the whole console and every file left.
  void stop_and_judge(const std::string& console_expected, const tree& after,
                      int signal_number = SIGTERM) {
    program_->send(signal_number);
    EXPECT_EQ(program_->wait(std::chrono::seconds(30)), 0);
    judge_ending(console_expected, after);
  }

  void judge_ending(const std::string& console_expected, const tree& after,
                    const std::string& error_expected = "") {
    const std::string output = program_->standard_output();
    EXPECT_EQ(banner_ ? dirbake::testing::after_banner(output) : output, console_expected);
    EXPECT_EQ(program_->standard_error(),
              (how_ == watching::polled ? polling_notice : "") + error_expected);
    EXPECT_EQ(temporary_files_below(scratch_.top()), std::vector<std::string>{});
    expect_tree(scratch_.run_folder(), after);
  }

 private:
  scratch_directory scratch_;
  watching how_;
  bool banner_;
  std::unique_ptr<running_program> program_;
};

#define SKIP_UNLESS_POSIX()                                                        \
  if (dirbake::testing::windows_program) {                                         \
    GTEST_SKIP() << "the watch is told of changes on POSIX systems; tested there"; \
  }

const info_menu one = lines_of(1, "one");
const info_menu two = lines_of(2, "two");
const info_menu three = lines_of(3, "three");
const info_menu four = lines_of(4, "four");

// Saves as editors make them, each compiled once.

using save = std::function<void(const std::string& path, const std::string& bytes)>;

struct save_case {
  const char* name;
  save how;
};

std::ostream& operator<<(std::ostream& out, const save_case& c) {
  return out << c.name;
}

const save_case saves[] = {
    {"written_in_place", write_in_place},
    {"renamed_over_the_menu", write_and_rename},
};

class saving : public ::testing::TestWithParam<std::tuple<save_case, watching>> {};

TEST_P(saving, each_save_is_compiled_once_and_its_cache_written_compiles_nothing) {
  SKIP_UNLESS_POSIX();
  const save_case& c = std::get<0>(GetParam());
  watched_site site({{"site", folder()}, {"site/menu", file(one.menu)}}, {"-r", "site"},
                    std::get<1>(GetParam()));
  std::string lines = compiled("site", 1);
  ASSERT_TRUE(site.prints(lines));

  c.how(site.at("site/menu"), two.menu);
  lines += compiled("site", 2);
  ASSERT_TRUE(site.prints(lines));
  EXPECT_EQ(dirbake::testing::read_file(site.at("site/cache")), two.cache);

  c.how(site.at("site/menu"), three.menu);
  lines += compiled("site", 3);
  ASSERT_TRUE(site.prints(lines));

  site.stop_and_judge(
      lines,
      {{"site", folder()}, {"site/cache", file(three.cache)}, {"site/menu", file(three.menu)}});
}

INSTANTIATE_TEST_SUITE_P(editors, saving,
                         ::testing::Combine(::testing::ValuesIn(saves),
                                            ::testing::Values(watching::notified,
                                                              watching::polled)),
                         [](const ::testing::TestParamInfo<std::tuple<save_case, watching>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  name_of(std::get<1>(info.param));
                         });

// Several writes in a row, a few milliseconds apart, as an editor that
// writes a file in pieces makes them, wait for a quiet moment and are
// compiled once: each write is told of as it comes, so a watch that
// compiled at once would compile the ones before the last. A burst that the
// test itself was held up in the middle of proves nothing, and is made
// again.
TEST(watch_bursts, several_writes_in_a_row_are_compiled_once) {
  SKIP_UNLESS_POSIX();
  watched_site site({{"site", folder()}, {"site/menu", file(one.menu)}}, {"site"});
  std::string lines = compiled("site", 1);
  ASSERT_TRUE(site.prints(lines));

  for (int attempt = 0;; ++attempt) {
    ASSERT_LT(attempt, 10) << "the test was held up in every burst";
    auto longest_pause = clock_type::duration::zero();
    auto last_write = clock_type::now();
    for (int count = 2; count <= 6; ++count) {
      if (count > 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
      }
      const auto now = clock_type::now();
      longest_pause = std::max(longest_pause, now - last_write);
      last_write = now;
      write_in_place(site.at("site/menu"), lines_of(count, "burst").menu);
    }
    lines += compiled("site", 6);
    if (longest_pause < std::chrono::milliseconds(15)) {
      break;
    }
    ASSERT_TRUE(site.holds(site.at("site/cache"), lines_of(6, "burst").cache));
    ASSERT_TRUE(site.settles());
    lines = site.console();
  }
  ASSERT_TRUE(site.prints(lines));
  write_in_place(site.at("site/menu"), one.menu);
  lines += compiled("site", 1);
  ASSERT_TRUE(site.prints(lines));

  site.stop_and_judge(
      lines, {{"site", folder()}, {"site/cache", file(one.cache)}, {"site/menu", file(one.menu)}});
}

// A watch told of a save late may already have compiled what a later write
// put there, before that write's own notice comes: the menu it then finds is
// the one it compiled, and the line is not printed twice. The watch is held
// still while the saves are made, so that it is told late for certain.
TEST(watch_bursts, a_save_told_of_late_is_not_compiled_twice) {
  SKIP_UNLESS_POSIX();
  watched_site site({{"site", folder()}, {"site/menu", file(one.menu)}}, {"site"});
  std::string lines = compiled("site", 1);
  ASSERT_TRUE(site.prints(lines));

  site.program().send(SIGSTOP);
  write_in_place(site.at("site/menu"), two.menu);
  const info_menu three = lines_of(3, "three");
  const int still_open = open(site.at("site/menu").c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(still_open, 0);
  ASSERT_EQ(write(still_open, three.menu.data(), three.menu.size()),
            static_cast<ssize_t>(three.menu.size()));
  site.program().send(SIGCONT);
  lines += compiled("site", 3);
  ASSERT_TRUE(site.prints(lines));
  close(still_open);

  ASSERT_TRUE(site.prints(lines));
  site.stop_and_judge(
      lines,
      {{"site", folder()}, {"site/cache", file(three.cache)}, {"site/menu", file(three.menu)}});
}

// More changes than the system keeps for the watch while it is held still:
// the system tells it that it lost track, and it looks at every folder
// again, and finds the save whose notice was lost. Changes are told of as
// before afterwards.
TEST(watch_bursts, a_save_among_more_changes_than_the_system_keeps_is_compiled) {
  SKIP_UNLESS_POSIX();
  watched_site site({{"site", folder()},
                     {"site/menu", file(one.menu)},
                     {"site/noise", folder()},
                     {"site/sub", folder()},
                     {"site/sub/menu", file(one.menu)}},
                    {"-r", "site"});
  std::string lines = compiled("site", 1) + compiled("site/sub", 1);
  ASSERT_TRUE(site.prints(lines));
  site.program().send(SIGSTOP);
  // Two changes each, more than the 16,384 the system keeps by default.
  for (int count = 0; count < 12000; ++count) {
    write_in_place(site.at("site/noise/" + std::to_string(count)), "");
  }
  write_in_place(site.at("site/sub/menu"), two.menu);
  site.program().send(SIGCONT);
  lines += compiled("site/sub", 2);
  ASSERT_TRUE(site.prints(lines));
  make_folder(site.at("site/new"));
  write_in_place(site.at("site/new/menu"), three.menu);
  lines += compiled("site/new", 3);
  ASSERT_TRUE(site.prints(lines));
  site.expect_watches(4);
  site.program().send(SIGTERM);
  EXPECT_EQ(site.program().wait(std::chrono::seconds(30)), 0);
  EXPECT_EQ(dirbake::testing::after_banner(site.program().standard_output()), lines);
  EXPECT_EQ(site.program().standard_error(), "");
  EXPECT_EQ(dirbake::testing::read_file(site.at("site/sub/cache")), two.cache);
}

// Folders that come into the tree, each compiled once its menu is there.

struct arrival_case {
  const char* name;
  tree before;
  std::string first_lines;
  std::function<void(watched_site& site)> arrive;
  std::string lines_after;
  tree after;
};

std::ostream& operator<<(std::ostream& out, const arrival_case& c) {
  return out << c.name;
}

const arrival_case arrivals[] = {
    {"a_folder_made_then_its_menu_written",
     {{"site", folder()}, {"site/menu", file(one.menu)}},
     compiled("site", 1),
     [](watched_site& site) {
       make_folder(site.at("site/new"));
       write_in_place(site.at("site/new/menu"), two.menu);
     },
     compiled("site/new", 2),
     {{"site", folder()},
      {"site/cache", file(one.cache)},
      {"site/menu", file(one.menu)},
      {"site/new", folder()},
      {"site/new/cache", file(two.cache)},
      {"site/new/menu", file(two.menu)}}},
    {"folders_made_one_in_another_then_a_menu_at_the_bottom",
     {{"site", folder()}, {"site/menu", file(one.menu)}},
     compiled("site", 1),
     [](watched_site& site) {
       make_folder(site.at("site/a"));
       make_folder(site.at("site/a/b"));
       make_folder(site.at("site/a/b/c"));
       write_in_place(site.at("site/a/b/c/menu"), two.menu);
     },
     compiled("site/a/b/c", 2),
     {{"site", folder()},
      {"site/cache", file(one.cache)},
      {"site/menu", file(one.menu)},
      {"site/a", folder()},
      {"site/a/b", folder()},
      {"site/a/b/c", folder()},
      {"site/a/b/c/cache", file(two.cache)},
      {"site/a/b/c/menu", file(two.menu)}}},
    {"a_whole_tree_moved_in_at_once",
     {{"site", folder()}, {"site/menu", file(one.menu)}},
     compiled("site", 1),
     [](watched_site& site) {
       const std::string arrivals = site.outside("arrivals");
       make_folder(arrivals);
       write_in_place(arrivals + "/menu", two.menu);
       make_folder(arrivals + "/deeper");
       make_folder(arrivals + "/deeper/empty");
       make_folder(arrivals + "/deeper/empty/last");
       write_in_place(arrivals + "/deeper/empty/last/menu", three.menu);
       make_folder(arrivals + "/Zed");
       write_in_place(arrivals + "/Zed/menu", four.menu);
       move(arrivals, site.at("site/arrivals"));
     },
     compiled("site/arrivals", 2) + compiled("site/arrivals/Zed", 4) +
         compiled("site/arrivals/deeper/empty/last", 3),
     {{"site", folder()},
      {"site/cache", file(one.cache)},
      {"site/menu", file(one.menu)},
      {"site/arrivals", folder()},
      {"site/arrivals/cache", file(two.cache)},
      {"site/arrivals/menu", file(two.menu)},
      {"site/arrivals/Zed", folder()},
      {"site/arrivals/Zed/cache", file(four.cache)},
      {"site/arrivals/Zed/menu", file(four.menu)},
      {"site/arrivals/deeper", folder()},
      {"site/arrivals/deeper/empty", folder()},
      {"site/arrivals/deeper/empty/last", folder()},
      {"site/arrivals/deeper/empty/last/cache", file(three.cache)},
      {"site/arrivals/deeper/empty/last/menu", file(three.menu)}}},
    {"a_folder_renamed_in_the_tree_is_compiled_under_its_new_name",
     {{"site", folder()}, {"site/old", folder()}, {"site/old/menu", file(one.menu)}},
     compiled("site/old", 1),
     [](watched_site& site) {
       move(site.at("site/old"), site.at("site/renamed"));
       ASSERT_TRUE(site.prints(compiled("site/old", 1) + compiled("site/renamed", 1)));
       write_in_place(site.at("site/renamed/menu"), two.menu);
     },
     compiled("site/renamed", 1) + compiled("site/renamed", 2),
     {{"site", folder()},
      {"site/renamed", folder()},
      {"site/renamed/cache", file(two.cache)},
      {"site/renamed/menu", file(two.menu)}}},
    // The lines of the folder modes: a map alone is said to be one, a menu
    // saved beside it is warned of, and a failure has its finding first.
    {"a_menu_saved_beside_a_hand_written_map",
     {{"site", folder()},
      {"site/menu", file(one.menu)},
      {"site/u", folder()},
      {"site/u/gophermap", file("iBy hand\t\t\t\r\n")}},
     compiled("site", 1) + "site/u: holds a gophermap and no menu; not compiled\n",
     [](watched_site& site) { write_in_place(site.at("site/u/menu"), two.menu); },
     "site/u/gophermap: warning: the gophermap is no link to the cache and does not take it in "
     "with a line \"=cache\", so a server reads one of them only: the gophermap, or with "
     "gophernicus -g cache the compiled menu; make the gophermap a link to the cache (ln -sf "
     "cache gophermap), add \"=cache\" where the compiled menu belongs, or remove one of them\n" +
         compiled("site/u", 2),
     {{"site", folder()},
      {"site/cache", file(one.cache)},
      {"site/menu", file(one.menu)},
      {"site/u", folder()},
      {"site/u/cache", file(two.cache)},
      {"site/u/gophermap", file("iBy hand\t\t\t\r\n")},
      {"site/u/menu", file(two.menu)}}},
    {"a_failing_menu_with_the_checkers_finding",
     {{"site", folder()}, {"site/menu", file(one.menu)}},
     compiled("site", 1),
     [](watched_site& site) {
       make_folder(site.at("site/new"));
       write_in_place(site.at("site/new/menu"), "nmae=x\n");
     },
     "site/new/menu:1: error: \"nmae\" is not a keyword (name, type, path, host, port, \":\"); "
     "did you mean \"name\"?\nsite/new: Fatal error on line 1: nmae? (no cache made)\n",
     {{"site", folder()},
      {"site/cache", file(one.cache)},
      {"site/menu", file(one.menu)},
      {"site/new", folder()},
      {"site/new/menu", file("nmae=x\n")}}},
};

class arriving : public ::testing::TestWithParam<std::tuple<arrival_case, watching>> {};

TEST_P(arriving, is_compiled_once_its_menu_is_there) {
  SKIP_UNLESS_POSIX();
  const arrival_case& c = std::get<0>(GetParam());
  watched_site site(c.before, {"-r", "site"}, std::get<1>(GetParam()));
  ASSERT_TRUE(site.prints(c.first_lines));
  c.arrive(site);
  ASSERT_TRUE(site.prints(c.first_lines + c.lines_after));
  site.expect_watches(folders_in(c.after));
  site.stop_and_judge(c.first_lines + c.lines_after, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    folders, arriving,
    ::testing::Combine(::testing::ValuesIn(arrivals),
                       ::testing::Values(watching::notified, watching::polled)),
    [](const ::testing::TestParamInfo<std::tuple<arrival_case, watching>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + name_of(std::get<1>(info.param));
    });

// Folders that leave the tree, or were never part of what is watched, are
// not compiled: a save in the watched top menu afterwards shows nothing
// came before it.

struct departure_case {
  const char* name;
  tree before;
  std::vector<std::string> arguments;
  std::string first_lines;
  std::function<void(watched_site& site)> leave;
  tree after;
  std::size_t folders_watched;
};

std::ostream& operator<<(std::ostream& out, const departure_case& c) {
  return out << c.name;
}

const departure_case departures[] = {
    {"a_removed_folder_is_dropped",
     {{"site", folder()},
      {"site/menu", file(one.menu)},
      {"site/old", folder()},
      {"site/old/menu", file(one.menu)}},
     {"-r", "site"},
     compiled("site", 1) + compiled("site/old", 1),
     [](watched_site& site) { remove_tree(site.at("site/old")); },
     {{"site", folder()}, {"site/cache", file(two.cache)}, {"site/menu", file(two.menu)}},
     1},
    {"a_folder_moved_out_is_not_compiled_where_it_went",
     {{"site", folder()},
      {"site/menu", file(one.menu)},
      {"site/sub", folder()},
      {"site/sub/menu", file(one.menu)}},
     {"-r", "site"},
     compiled("site", 1) + compiled("site/sub", 1),
     [](watched_site& site) {
       move(site.at("site/sub"), site.outside("gone"));
       write_in_place(site.outside("gone/menu"), three.menu);
       make_folder(site.outside("gone/new"));
       write_in_place(site.outside("gone/new/menu"), three.menu);
     },
     {{"site", folder()}, {"site/cache", file(two.cache)}, {"site/menu", file(two.menu)}},
     1},
    {"without_r_only_the_named_folders_are_watched",
     {{"site", folder()},
      {"site/menu", file(one.menu)},
      {"site/sub", folder()},
      {"site/sub/menu", file(one.menu)}},
     {"site"},
     compiled("site", 1),
     [](watched_site& site) {
       write_in_place(site.at("site/sub/menu"), three.menu);
       make_folder(site.at("site/new"));
       write_in_place(site.at("site/new/menu"), three.menu);
     },
     {{"site", folder()},
      {"site/cache", file(two.cache)},
      {"site/menu", file(two.menu)},
      {"site/sub", folder()},
      {"site/sub/menu", file(three.menu)},
      {"site/new", folder()},
      {"site/new/menu", file(three.menu)}},
     1},
};

class leaving : public ::testing::TestWithParam<std::tuple<departure_case, watching>> {};

TEST_P(leaving, is_never_compiled_again) {
  SKIP_UNLESS_POSIX();
  const departure_case& c = std::get<0>(GetParam());
  watched_site site(c.before, c.arguments, std::get<1>(GetParam()));
  ASSERT_TRUE(site.prints(c.first_lines));
  c.leave(site);
  write_in_place(site.at("site/menu"), two.menu);
  const std::string lines = c.first_lines + compiled("site", 2);
  ASSERT_TRUE(site.prints(lines));
  site.expect_watches(c.folders_watched);
  site.stop_and_judge(lines, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    folders, leaving,
    ::testing::Combine(::testing::ValuesIn(departures),
                       ::testing::Values(watching::notified, watching::polled)),
    [](const ::testing::TestParamInfo<std::tuple<departure_case, watching>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + name_of(std::get<1>(info.param));
    });

// A folder moved out keeps the cache it had: the watch never wrote it
// where it went.
TEST(watch_departures, a_folder_moved_out_keeps_its_old_cache) {
  SKIP_UNLESS_POSIX();
  watched_site site({{"site", folder()},
                     {"site/menu", file(one.menu)},
                     {"site/sub", folder()},
                     {"site/sub/menu", file(one.menu)}},
                    {"-r", "site"});
  std::string lines = compiled("site", 1) + compiled("site/sub", 1);
  ASSERT_TRUE(site.prints(lines));
  move(site.at("site/sub"), site.outside("gone"));
  write_in_place(site.outside("gone/menu"), three.menu);
  write_in_place(site.at("site/menu"), two.menu);
  lines += compiled("site", 2);
  ASSERT_TRUE(site.prints(lines));
  site.stop_and_judge(
      lines, {{"site", folder()}, {"site/cache", file(two.cache)}, {"site/menu", file(two.menu)}});
  EXPECT_EQ(dirbake::testing::read_file(site.outside("gone/cache")), one.cache);
}

// A removed folder made again is a new folder, and compiled as one.
TEST(watch_departures, a_folder_made_again_after_its_removal_is_compiled) {
  SKIP_UNLESS_POSIX();
  watched_site site({{"site", folder()}, {"site/old", folder()}, {"site/old/menu", file(one.menu)}},
                    {"-r", "site"});
  std::string lines = compiled("site/old", 1);
  ASSERT_TRUE(site.prints(lines));
  remove_tree(site.at("site/old"));
  make_folder(site.at("site/old"));
  write_in_place(site.at("site/old/menu"), two.menu);
  lines += compiled("site/old", 2);
  ASSERT_TRUE(site.prints(lines));
  site.stop_and_judge(lines, {{"site", folder()},
                              {"site/old", folder()},
                              {"site/old/cache", file(two.cache)},
                              {"site/old/menu", file(two.menu)}});
}

// With nothing left to watch, the watch ends as a failure, so that a
// service manager shows it and may start it again.
TEST(watch_ending, the_named_folder_removed_ends_the_watch_with_status_1) {
  SKIP_UNLESS_POSIX();
  for (const watching how : {watching::notified, watching::polled}) {
    SCOPED_TRACE(name_of(how));
    watched_site site({{"site", folder()}, {"site/menu", file(one.menu)}}, {"-r", "site"}, how);
    const std::string lines = compiled("site", 1);
    ASSERT_TRUE(site.prints(lines));
    remove_tree(site.at("site"));
    EXPECT_EQ(site.program().wait(std::chrono::seconds(30)), 1);
    site.judge_ending(lines, {}, "dirbake: no folder is left to watch\n");
  }
}

TEST(watch_ending, a_named_folder_that_is_not_there_leaves_nothing_to_watch) {
  SKIP_UNLESS_POSIX();
  watched_site site({}, {"nowhere"});
  EXPECT_EQ(site.program().wait(std::chrono::seconds(30)), 1);
  site.judge_ending("nowhere: Error opening menu file.\n", {},
                    "dirbake: no folder is left to watch\n");
}

// A folder another run holds holds up no other folder's compile: it is
// said once on standard error, tried again every little while, and
// compiled once let go. The first compile of the whole site puts it off in
// the same way.
class held_while_watched : public ::testing::TestWithParam<watching> {};

TEST_P(held_while_watched, holds_up_no_other_folder_and_is_compiled_once_let_go) {
  SKIP_UNLESS_POSIX();
  const tree laid = {{"site", folder()},
                     {"site/a", folder()},
                     {"site/a/menu", file(one.menu)},
                     {"site/b", folder()},
                     {"site/b/menu", file(one.menu)}};
  const std::string notice =
      "dirbake: site/a: another run holds this folder; it is compiled once let go\n";
  for (const bool held_from_the_start : {false, true}) {
    SCOPED_TRACE(held_from_the_start ? "held from the start" : "held at a save");
    std::unique_ptr<dirbake::testing::held_folder_lock> held;
    const auto hold = [&held](const std::string& site) {
      held = std::make_unique<dirbake::testing::held_folder_lock>(site + "/site/a");
    };
    std::unique_ptr<watched_site> site;
    std::string lines;
    if (held_from_the_start) {
      site = std::make_unique<watched_site>(laid, std::vector<std::string>{"-r", "site"},
                                            GetParam(), true, hold);
      lines = compiled("site/b", 1);
      ASSERT_TRUE(site->shows(lines));
    } else {
      site =
          std::make_unique<watched_site>(laid, std::vector<std::string>{"-r", "site"}, GetParam());
      lines = compiled("site/a", 1) + compiled("site/b", 1);
      ASSERT_TRUE(site->prints(lines));
      hold(site->scratch().run_folder());
      write_in_place(site->at("site/a/menu"), two.menu);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    write_in_place(site->at("site/b/menu"), three.menu);
    lines += compiled("site/b", 3);
    ASSERT_TRUE(site->shows(lines));
    ASSERT_TRUE(site->holds(site->at("site/b/cache"), three.cache));
    // A few tries of the held folder.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(site->console(), lines);
    const std::string polled = GetParam() == watching::polled ? polling_notice : "";
    EXPECT_EQ(site->program().standard_error(), polled + notice);

    held->let_go();
    const info_menu& a_menu = held_from_the_start ? one : two;
    lines += compiled("site/a", held_from_the_start ? 1 : 2);
    ASSERT_TRUE(site->prints(lines));
    site->program().send(SIGTERM);
    EXPECT_EQ(site->program().wait(std::chrono::seconds(30)), 0);
    site->judge_ending(lines,
                       {{"site", folder()},
                        {"site/a", folder()},
                        {"site/a/cache", file(a_menu.cache)},
                        {"site/a/menu", file(a_menu.menu)},
                        {"site/b", folder()},
                        {"site/b/cache", file(three.cache)},
                        {"site/b/menu", file(three.menu)}},
                       notice);
  }
}

INSTANTIATE_TEST_SUITE_P(ways, held_while_watched,
                         ::testing::Values(watching::notified, watching::polled),
                         [](const ::testing::TestParamInfo<watching>& info) {
                           return std::string(name_of(info.param));
                         });

// -q: only failures are printed, as in the folder modes.
TEST(watch_quiet, prints_only_what_failed) {
  SKIP_UNLESS_POSIX();
  const std::string bad_menu = "host h\nname=A\ntype=0\npath=/a\nnmae=B\n";
  // Each failure with the checker's word on its line, under -q too.
  const std::string finding =
      "site/menu:5: error: \"nmae\" is not a keyword (name, type, path, host, port, \":\"); did "
      "you mean \"name\"?\n";
  const std::string first_failure =
      finding + "site: Fatal error on line 5: nmae? (no cache made)\n";
  const std::string failure =
      finding + "site: Fatal error on line 5: nmae? (cache left as it was)\n";
  watched_site site({{"site", folder()}, {"site/menu", file(bad_menu)}}, {"-q", "-r", "site"},
                    watching::notified, false);
  ASSERT_TRUE(site.prints(first_failure));
  write_in_place(site.at("site/menu"), one.menu);
  ASSERT_TRUE(site.holds(site.at("site/cache"), one.cache));
  write_in_place(site.at("site/menu"), bad_menu);
  ASSERT_TRUE(site.prints(first_failure + failure));
  site.stop_and_judge(
      first_failure + failure,
      {{"site", folder()}, {"site/cache", file(one.cache)}, {"site/menu", file(bad_menu)}});
}

// --check: each save is checked, with the check's lines, and no file is
// written. The first check is the whole site's, which counts its links.
TEST(watch_check, each_save_is_checked_and_no_file_written) {
  SKIP_UNLESS_POSIX();
  const std::string bad_menu = "host h\nname=A\ntype=0\npath=/a\nnmae=B\n";
  watched_site site({{"site", folder()}, {"site/menu", file(one.menu)}}, {"-c", "-r", "site"},
                    watching::notified, false);
  std::string lines = "site: no problems\n0 links followed, 0 not followed\n";
  ASSERT_TRUE(site.prints(lines));
  write_and_rename(site.at("site/menu"), bad_menu);
  lines +=
      "site/menu:5: error: \"nmae\" is not a keyword (name, type, path, host, port, \":\"); did "
      "you mean \"name\"?\nsite: 1 error\n";
  ASSERT_TRUE(site.prints(lines));
  make_folder(site.at("site/new"));
  write_in_place(site.at("site/new/menu"), two.menu);
  lines += "site/new: no problems\n";
  ASSERT_TRUE(site.prints(lines));
  site.stop_and_judge(lines, {{"site", folder()},
                              {"site/menu", file(bad_menu)},
                              {"site/new", folder()},
                              {"site/new/menu", file(two.menu)}});
}

// SIGINT and SIGTERM end the watch with status 0, even in the middle of a
// compile: its temporary file is removed. The menu is a FIFO, which a
// named folder's compile reads as it always did, so the compile is under
// way, its new cache made, when the signal comes.
class stopping : public ::testing::TestWithParam<int> {};

TEST_P(stopping, in_the_middle_of_a_compile_leaves_no_temporary_file) {
  SKIP_UNLESS_POSIX();
  watched_site site({{"site", folder()}, {"site/menu", file_state::fifo()}}, {"site"});
  const auto deadline = clock_type::now() + patience;
  int writer = -1;
  while (writer < 0 && clock_type::now() < deadline) {
    writer = open(site.at("site/menu").c_str(), O_WRONLY | O_NONBLOCK);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(writer, 0) << "the watch never opened its menu";
  ASSERT_EQ(write(writer, ": A\n", 4), 4);
  while (temporary_files_below(site.at("site")).empty() && clock_type::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(temporary_files_below(site.at("site")).empty()) << "no compile was under way";
  site.program().send(GetParam());
  EXPECT_EQ(site.program().wait(std::chrono::seconds(30)), 0);
  close(writer);
  EXPECT_EQ(site.program().standard_error(), "");
  EXPECT_EQ(temporary_files_below(site.scratch().top()), std::vector<std::string>{});
  expect_tree(site.at(""), {{"site", folder()}, {"site/menu", file_state::fifo()}});
}

INSTANTIATE_TEST_SUITE_P(signals, stopping, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "interrupt" : "terminate");
                         });

// The processor time the process used so far, in clock ticks; -1 where
// the system does not show it.
long processor_ticks(int process) {
  std::ifstream stat_file("/proc/" + std::to_string(process) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold spaces; the fields after it do not.
  const std::size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) {
    return -1;
  }
  std::istringstream fields(text.substr(name_end + 2));
  std::string field;
  long user = 0;
  long system = 0;
  // After the name: state is field 3, user time field 14, system time 15.
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) {
      user = std::stol(field);
    } else if (number == 15) {
      system = std::stol(field);
    }
  }
  return user + system;
}

// Idle, the watch waits for the system without a timeout, and uses no
// processor time.
TEST(watch_idle, uses_no_processor_while_nothing_changes) {
  SKIP_UNLESS_POSIX();
  tree laid = {{"site", folder()}, {"site/menu", file(one.menu)}};
  std::string lines = compiled("site", 1);
  for (const char* name : {"a", "b", "c", "d"}) {
    laid.push_back({std::string("site/") + name, folder()});
    laid.push_back({std::string("site/") + name + "/menu", file(one.menu)});
    lines += compiled(std::string("site/") + name, 1);
  }
  watched_site site(laid, {"-r", "site"});
  ASSERT_TRUE(site.prints(lines));
  const long before = processor_ticks(site.program().process());
  if (before < 0) {
    GTEST_SKIP() << "/proc does not show the processor time";
  }
  // The second is what is measured.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long after = processor_ticks(site.program().process());
  EXPECT_LE(after - before, 2) << "clock ticks used in a second of idling";
  EXPECT_NE(waits_without_time_limit(site.program().process()), std::optional<bool>(false));
  site.program().send(SIGTERM);
  EXPECT_EQ(site.program().wait(std::chrono::seconds(30)), 0);
}

// A watch shares its user's inotify watches with every other program of
// theirs: it has at most --max-watches folders watched, and looks at the
// others every 2 seconds, which is how long their saves may wait. A folder
// that comes into one it looks at is found, and looked at too.

std::string looked_at_notice(int most) {
  return "dirbake: cannot watch every folder (--max-watches is " + std::to_string(most) +
         "); looking at the others every 2 seconds instead\n";
}

struct cap_case {
  const char* name;
  int most;
  std::size_t watched;
};

std::ostream& operator<<(std::ostream& out, const cap_case& c) {
  return out << c.name;
}

const cap_case caps[] = {
    {"no_folder_watched", 0, 0},
    {"the_top_watched", 1, 1},
    {"room_for_every_folder", 10, 3},
};

class capped : public ::testing::TestWithParam<cap_case> {};

TEST_P(capped, compiles_the_saves_in_the_folders_looked_at) {
  SKIP_UNLESS_POSIX();
  const cap_case& c = GetParam();
  watched_site site({{"site", folder()},
                     {"site/menu", file(one.menu)},
                     {"site/a", folder()},
                     {"site/a/menu", file(one.menu)},
                     {"site/b", folder()},
                     {"site/b/menu", file(one.menu)}},
                    {"--max-watches", std::to_string(c.most), "-r", "site"});
  std::string lines = compiled("site", 1) + compiled("site/a", 1) + compiled("site/b", 1);
  ASSERT_TRUE(site.shows(lines));
  site.expect_watches(c.watched);

  write_in_place(site.at("site/b/menu"), two.menu);
  lines += compiled("site/b", 2);
  ASSERT_TRUE(site.shows(lines));
  make_folder(site.at("site/b/new"));
  write_in_place(site.at("site/b/new/menu"), three.menu);
  lines += compiled("site/b/new", 3);
  ASSERT_TRUE(site.shows(lines));
  write_in_place(site.at("site/menu"), four.menu);
  lines += compiled("site", 4);
  ASSERT_TRUE(site.shows(lines));
  site.expect_watches(std::min<std::size_t>(c.most, 4));

  site.program().send(SIGTERM);
  EXPECT_EQ(site.program().wait(std::chrono::seconds(30)), 0);
  site.judge_ending(lines,
                    {{"site", folder()},
                     {"site/cache", file(four.cache)},
                     {"site/menu", file(four.menu)},
                     {"site/a", folder()},
                     {"site/a/cache", file(one.cache)},
                     {"site/a/menu", file(one.menu)},
                     {"site/b", folder()},
                     {"site/b/cache", file(two.cache)},
                     {"site/b/menu", file(two.menu)},
                     {"site/b/new", folder()},
                     {"site/b/new/cache", file(three.cache)},
                     {"site/b/new/menu", file(three.menu)}},
                    c.most < 4 ? looked_at_notice(c.most) : "");
}

INSTANTIATE_TEST_SUITE_P(watches, capped, ::testing::ValuesIn(caps),
                         [](const ::testing::TestParamInfo<cap_case>& info) {
                           return std::string(info.param.name);
                         });

// The watch of a folder removed goes to one that was looked at, which is
// then told of as the others are.
TEST(watch_cap, a_watch_let_go_is_taken_back_for_a_folder_looked_at) {
  SKIP_UNLESS_POSIX();
  watched_site site({{"site", folder()},
                     {"site/menu", file(one.menu)},
                     {"site/a", folder()},
                     {"site/a/menu", file(one.menu)},
                     {"site/b", folder()},
                     {"site/b/menu", file(one.menu)}},
                    {"--max-watches", "2", "-r", "site"});
  std::string lines = compiled("site", 1) + compiled("site/a", 1) + compiled("site/b", 1);
  ASSERT_TRUE(site.shows(lines));
  using inodes = std::set<unsigned long long>;
  const inodes first = {inode_of(site.at("site")), inode_of(site.at("site/a"))};
  const inodes then = {inode_of(site.at("site")), inode_of(site.at("site/b"))};
  if (!watched_inodes(site.program().process())) {
    GTEST_SKIP() << "/proc does not show the watches";
  }
  EXPECT_EQ(watched_inodes(site.program().process()), first);
  remove_tree(site.at("site/a"));
  const auto deadline = clock_type::now() + patience;
  while (watched_inodes(site.program().process()) != then && clock_type::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(watched_inodes(site.program().process()), then);
  write_in_place(site.at("site/b/menu"), two.menu);
  lines += compiled("site/b", 2);
  // Every folder watched again, the watch waits for the system alone.
  ASSERT_TRUE(site.prints(lines));
  site.program().send(SIGTERM);
  EXPECT_EQ(site.program().wait(std::chrono::seconds(30)), 0);
  site.judge_ending(lines,
                    {{"site", folder()},
                     {"site/cache", file(one.cache)},
                     {"site/menu", file(one.menu)},
                     {"site/b", folder()},
                     {"site/b/cache", file(two.cache)},
                     {"site/b/menu", file(two.menu)}},
                    looked_at_notice(2));
}

// Root watching a shared host: a user's folders, however many, take no more
// watches than the watch was given, and their saves are still compiled,
// each new cache the user's own.
TEST(watch_cap, a_users_many_folders_take_no_more_watches_than_given) {
  SKIP_UNLESS_POSIX();
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to lay down a user's folders and watch them as root";
  }
  const auto users = [](const file_state& state) {
    return state.owned_by(dirbake::testing::nobody);
  };
  tree laid = {{"site", folder()}, {"site/menu", file(one.menu)}, {"site/evil", users(folder())}};
  for (int each = 0; each < 20; ++each) {
    laid.push_back({"site/evil/f" + std::to_string(100 + each), users(folder())});
  }
  laid.push_back({"site/evil/f119/menu", users(file(one.menu))});
  watched_site site(laid, {"--max-watches", "5", "-r", "site"});
  std::string lines = compiled("site", 1) + compiled("site/evil/f119", 1);
  ASSERT_TRUE(site.shows(lines));
  site.expect_watches(5);
  write_in_place(site.at("site/evil/f119/menu"), two.menu);
  lines += compiled("site/evil/f119", 2);
  ASSERT_TRUE(site.shows(lines));
  write_in_place(site.at("site/menu"), four.menu);
  lines += compiled("site", 4);
  ASSERT_TRUE(site.shows(lines));
  site.expect_watches(5);

  site.program().send(SIGTERM);
  EXPECT_EQ(site.program().wait(std::chrono::seconds(30)), 0);
  tree after = {{"site", folder()},
                {"site/cache", file(four.cache)},
                {"site/menu", file(four.menu)},
                {"site/evil", users(folder())}};
  for (int each = 0; each < 20; ++each) {
    after.push_back({"site/evil/f" + std::to_string(100 + each), users(folder())});
  }
  after.push_back({"site/evil/f119/cache", users(file(two.cache))});
  after.push_back({"site/evil/f119/menu", users(file(two.menu))});
  site.judge_ending(lines, after, looked_at_notice(5));
}

// A chain of folders deeper than any path may name, moved into the site:
// its bottom menu is compiled, and compiled again when saved, each folder
// reached by its own name from the one above.
class deep_chain : public ::testing::TestWithParam<watching> {};

TEST_P(deep_chain, is_compiled_on_save_at_its_bottom) {
  SKIP_UNLESS_POSIX();
  watched_site site({{"site", folder()}, {"site/menu", file(one.menu)}}, {"-r", "site"},
                    GetParam());
  std::string lines = compiled("site", 1);
  ASSERT_TRUE(site.prints(lines));
  constexpr int depth = 100;
  const std::string name(250, 'd');
  make_folder(site.outside("chain"));
  int bottom = open(site.outside("chain").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string path = "site/chain";
  for (int level = 0; level < depth; ++level) {
    ASSERT_EQ(mkdirat(bottom, name.c_str(), 0755), 0) << level;
    const int next = openat(bottom, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(bottom);
    ASSERT_GE(next, 0) << level;
    bottom = next;
    path += "/" + name;
  }
  const auto write_bottom_menu = [&bottom](const std::string& bytes) {
    const int menu = openat(bottom, "menu", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(menu, 0);
    ASSERT_EQ(write(menu, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(menu);
  };
  write_bottom_menu(two.menu);
  move(site.outside("chain"), site.at("site/chain"));
  lines += compiled(path, 2);
  ASSERT_TRUE(site.prints(lines));
  write_bottom_menu(three.menu);
  lines += compiled(path, 3);
  ASSERT_TRUE(site.prints(lines));
  site.expect_watches(2 + depth);

  site.program().send(SIGTERM);
  EXPECT_EQ(site.program().wait(std::chrono::seconds(30)), 0);
  EXPECT_EQ(dirbake::testing::after_banner(site.program().standard_output()), lines);
  EXPECT_EQ(site.program().standard_error(), GetParam() == watching::polled ? polling_notice : "");
  const int cache = openat(bottom, "cache", O_RDONLY | O_CLOEXEC);
  std::string cached(4096, '\0');
  const ssize_t count = cache < 0 ? -1 : read(cache, &cached[0], cached.size());
  cached.resize(count < 0 ? 0 : static_cast<std::size_t>(count));
  EXPECT_EQ(cached, three.cache);
  if (cache >= 0) {
    close(cache);
  }
  close(bottom);
}

INSTANTIATE_TEST_SUITE_P(watching, deep_chain,
                         ::testing::Values(watching::notified, watching::polled),
                         [](const ::testing::TestParamInfo<watching>& info) {
                           return std::string(name_of(info.param));
                         });

// --max-watches takes a whole number, and only with --watch; any other is a
// usage error, which compiles nothing.
struct max_watches_refusal {
  const char* name;
  std::vector<std::string> arguments;
  std::string complaint;
};

std::ostream& operator<<(std::ostream& out, const max_watches_refusal& c) {
  return out << c.name;
}

std::string no_number_of_watches(const std::string& given) {
  return "the number of watches must be a whole number from 0 to 2147483647, not '" + given + "'";
}

const max_watches_refusal max_watches_refusals[] = {
    {"a_word", {"--watch", "--max-watches", "many", "."}, no_number_of_watches("many")},
    {"a_number_and_more", {"--watch", "--max-watches=12x", "."}, no_number_of_watches("12x")},
    {"empty", {"--watch", "--max-watches", "", "."}, no_number_of_watches("")},
    {"below_zero", {"--watch", "--max-watches", "-1", "."}, no_number_of_watches("-1")},
    {"more_than_inotify_numbers",
     {"--watch", "--max-watches", "2147483648", "."},
     no_number_of_watches("2147483648")},
    {"no_value", {"--watch", ".", "--max-watches"}, "option '--max-watches' needs a value"},
    {"without_watch", {"-r", "--max-watches", "5", "."}, "--max-watches needs --watch"},
};

class refusing_max_watches : public ::testing::TestWithParam<max_watches_refusal> {};

TEST_P(refusing_max_watches, is_a_usage_error_that_compiles_nothing) {
  const max_watches_refusal& c = GetParam();
  const scratch_directory scratch;
  ASSERT_TRUE(dirbake::testing::write_file(scratch.run_folder() + "/menu", one.menu));
  const dirbake::testing::program_result result =
      dirbake::testing::run_program(scratch, c.arguments);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error,
            "dirbake: " + c.complaint + "\nTry 'dirbake --help' for more information.\n");
  expect_tree(scratch.run_folder(), {{"menu", file(one.menu)}});
}

INSTANTIATE_TEST_SUITE_P(values, refusing_max_watches, ::testing::ValuesIn(max_watches_refusals),
                         [](const ::testing::TestParamInfo<max_watches_refusal>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
