// Root compiling the folders of its users, as on a shared host: no user may
// aim root's writes or reads at a file of someone else through a link, a
// hard link, a FIFO or a device in their own folder. Each case lays down a
// tree with a root-only file beside the user's folder and compares the
// whole tree, that file included, before and after the run.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"
#include "tree_cases.h"

namespace {

using dirbake::testing::file;
using dirbake::testing::file_state;
using dirbake::testing::folder;
using dirbake::testing::needs;
using dirbake::testing::nobody;
using dirbake::testing::run_in;
using dirbake::testing::second_name_of;
using dirbake::testing::tree;
using dirbake::testing::tree_case;

const std::string secret_bytes = "root's own, for root's eyes\n";
const std::string menu_a = "host h\nname=A\npath=/a.txt\ntype=0\n";
const std::string cache_a = "0A\t/a.txt\th\t70\r\n";
const std::string earlier = "iearlier\ti\t\t\r\n";

file_state users(file_state state) {
  return state.owned_by(nobody);
}

// A folder of root's that only root may enter, with a file only root may
// read, and a user's folder beside it holding `held`.
tree site_with(int user_folder_mode, const tree& held) {
  tree entries = {{"secret", folder().with_mode(0700)},
                  {"secret/file", file(secret_bytes).with_mode(0600)},
                  {"site", folder()},
                  {"site/alice", users(folder()).with_mode(user_folder_mode)}};
  entries.insert(entries.end(), held.begin(), held.end());
  return entries;
}

// The same tree as it must be after a run, with what the user's folder
// holds then.
tree site_after(const tree& held) {
  tree entries = {{"secret", folder()},
                  {"secret/file", file(secret_bytes).with_mode(0600)},
                  {"site", folder()},
                  {"site/alice", folder()}};
  entries.insert(entries.end(), held.begin(), held.end());
  return entries;
}

const tree cache_linked_to_the_secret = {
    {"site/alice/menu", users(file(menu_a))},
    {"site/alice/cache", users(file_state::link_to("../../secret/file"))}};
const tree cache_linked_to_the_secret_after = {
    {"site/alice/cache", file_state::link_to("../../secret/file")},
    {"site/alice/menu", file(menu_a)}};
const std::string link_refused =
    "site/alice: Error opening cache file. (cache is a link to a file of another owner; left "
    "alone)\n";

// evil's folder to publish is a link of evil's to a tree only root may read.
const tree linked_top_folder = {
    {"secret", folder().with_mode(0700)},
    {"secret/menu", file(menu_a).with_mode(0600)},
    {"site", folder()},
    {"site/evil", users(folder())},
    {"site/evil/public_gopher", users(file_state::link_to("../../secret"))}};
const tree linked_top_folder_after = {
    {"secret", folder()},
    {"secret/menu", file(menu_a).with_mode(0600)},
    {"site", folder()},
    {"site/evil", folder()},
    {"site/evil/public_gopher", file_state::link_to("../../secret")}};

const tree_case cases[] = {
    {"a_cache_linked_to_a_root_only_file_is_left_alone_by_a_walk",
     site_with(0755, cache_linked_to_the_secret),
     {"-r", "site"},
     link_refused,
     1,
     site_after(cache_linked_to_the_secret_after),
     "",
     true,
     needs::root},
    {"a_cache_linked_to_a_root_only_file_is_left_alone_in_a_named_folder",
     site_with(0755, cache_linked_to_the_secret),
     {"site/alice"},
     link_refused,
     1,
     site_after(cache_linked_to_the_secret_after),
     "",
     true,
     needs::root},
    {"a_cache_linked_to_a_root_only_file_is_left_alone_by_a_plain_run",
     site_with(0755, cache_linked_to_the_secret),
     {},
     "Error opening cache file.",
     0,
     site_after(cache_linked_to_the_secret_after),
     "",
     true,
     needs::root,
     {run_in("site/alice"), -1, -1, -1}},
    {"a_cache_linked_to_a_root_only_file_in_a_folder_anyone_may_write",
     site_with(0777, cache_linked_to_the_secret),
     {"-r", "site"},
     link_refused,
     1,
     site_after(cache_linked_to_the_secret_after),
     "",
     true,
     needs::root},
    {"a_cache_linked_to_a_missing_file_makes_none",
     site_with(0755, {{"site/alice/menu", users(file(menu_a))},
                      {"site/alice/cache", users(file_state::link_to("../../secret/new"))}}),
     {"-r", "site"},
     "site/alice: Error opening cache file. (cache is a link to nothing; left alone)\n",
     1,
     site_after({{"site/alice/cache", file_state::link_to("../../secret/new")},
                 {"site/alice/menu", file(menu_a)}}),
     "",
     true,
     needs::root},
    {"a_cache_hard_linked_to_a_root_only_file_is_left_alone",
     site_with(0755, {{"site/alice/menu", users(file(menu_a))},
                      {"site/alice/cache", second_name_of("secret/file")}}),
     {"-r", "site"},
     "site/alice: Error opening cache file. (cache has further hard links; left alone)\n",
     1,
     site_after({{"site/alice/cache", file(secret_bytes)}, {"site/alice/menu", file(menu_a)}}),
     "",
     true,
     needs::root},
    {"a_menu_linked_to_a_root_only_file_is_not_read",
     site_with(0755, {{"site/alice/menu", users(file_state::link_to("../../secret/file"))}}),
     {"-r", "site"},
     "site/alice: Error opening menu file. (menu is a link to a file of another owner; left "
     "alone)\n",
     1,
     site_after({{"site/alice/menu", file_state::link_to("../../secret/file")}}),
     "",
     true,
     needs::root},
    {"a_menu_linked_to_a_root_only_file_is_not_read_by_a_check",
     site_with(0755, {{"site/alice/menu", users(file_state::link_to("../../secret/file"))}}),
     {"--check", "-r", "site"},
     "site/alice/menu: error: the menu file cannot be opened (menu is a link to a file of another "
     "owner); a compile says \"Error opening menu file.\"\nsite/alice: 1 error\n",
     1,
     site_after({{"site/alice/menu", file_state::link_to("../../secret/file")}}),
     "",
     false,
     needs::root},
    {"a_menu_another_user_put_there_that_the_owner_may_not_read",
     site_with(0777, {{"site/alice/menu", file(menu_a).with_mode(0600)}}),
     {"site/alice"},
     "site/alice: Error opening menu file. (menu is a file of another owner that the folder's "
     "owner may not read; left alone)\n",
     1,
     site_after({{"site/alice/menu", file(menu_a)}}),
     "",
     true,
     needs::root},
    {"a_link_to_the_users_own_file_is_written_through",
     site_with(0755, {{"site/alice/menu", users(file(menu_a))},
                      {"site/alice/kept", users(folder())},
                      {"site/alice/kept/cache", users(file(earlier))},
                      {"site/alice/cache", users(file_state::link_to("kept/cache"))}}),
     {"-r", "site"},
     "site/alice: Compiled 4 lines.\n",
     0,
     site_after({{"site/alice/cache", file_state::link_to("kept/cache")},
                 {"site/alice/kept", folder()},
                 {"site/alice/kept/cache", users(file(cache_a))},
                 {"site/alice/menu", file(menu_a)}}),
     "",
     true,
     needs::root},
    {"a_new_cache_belongs_to_the_folders_owner",
     site_with(0755, {{"site/alice/menu", users(file(menu_a))}}),
     {"-r", "site"},
     "site/alice: Compiled 4 lines.\n",
     0,
     site_after({{"site/alice/cache", users(file(cache_a)).with_mode(0644)},
                 {"site/alice/menu", file(menu_a)}}),
     "",
     true,
     needs::root,
     {{}, -1, 022, -1}},
    {"a_cache_root_made_before_is_replaced_by_one_of_the_folders_owner",
     site_with(0755,
               {{"site/alice/menu", users(file(menu_a))}, {"site/alice/cache", file(earlier)}}),
     {"-r", "site"},
     "site/alice: Compiled 4 lines.\n",
     0,
     site_after({{"site/alice/cache", users(file(cache_a)).with_mode(0644)},
                 {"site/alice/menu", file(menu_a)}}),
     "",
     true,
     needs::root,
     {{}, -1, 022, -1}},
    {"an_unchanged_cache_root_made_before_is_given_to_the_folders_owner",
     site_with(0755, {{"site/alice/menu", users(file(menu_a))},
                      {"site/alice/cache", file(cache_a).with_mode(0640)}}),
     {"-r", "site"},
     "site/alice: Compiled 4 lines.\n",
     0,
     site_after({{"site/alice/cache", users(file(cache_a)).with_mode(0640)},
                 {"site/alice/menu", file(menu_a)}}),
     "",
     true,
     needs::root},
    {"fifos_and_devices_are_passed_over_without_waiting",
     {{"site", users(folder())},
      {"site/a", users(folder())},
      {"site/a/menu", users(file(menu_a))},
      {"site/b", users(folder())},
      {"site/b/menu", users(file_state::fifo())},
      {"site/c", users(folder())},
      {"site/c/menu", users(file_state::device())},
      {"site/d", users(folder())},
      {"site/d/menu", users(file(menu_a))},
      {"site/d/cache", users(file_state::fifo())},
      {"site/e", users(folder())},
      {"site/e/menu", users(file_state::link_to("/dev/zero"))}},
     {"-r", "site"},
     "site/a: Compiled 4 lines.\n"
     "site/b: Error opening menu file. (menu is not a regular file; left alone)\n"
     "site/c: Error opening menu file. (menu is not a regular file; left alone)\n"
     "site/d: Error opening cache file. (cache is not a regular file; left alone)\n"
     "site/e: Error opening menu file. (menu is a link to a file of another owner; left alone)\n",
     1,
     {{"site", folder()},
      {"site/a", folder()},
      {"site/a/cache", file(cache_a)},
      {"site/a/menu", file(menu_a)},
      {"site/b", folder()},
      {"site/b/menu", file_state::fifo()},
      {"site/c", folder()},
      {"site/c/menu", file_state::device()},
      {"site/d", folder()},
      {"site/d/cache", file_state::fifo()},
      {"site/d/menu", file(menu_a)},
      {"site/e", folder()},
      {"site/e/menu", file_state::link_to("/dev/zero")}},
     "",
     true,
     needs::root},
    {"a_check_passes_over_fifos_and_devices_too",
     {{"site", users(folder())},
      {"site/b", users(folder())},
      {"site/b/menu", users(file_state::fifo())},
      {"site/c", users(folder())},
      {"site/c/menu", users(file_state::device())}},
     {"-c", "-r", "site"},
     "site/b/menu: error: the menu file cannot be opened (menu is not a regular file); a compile "
     "says \"Error opening menu file.\"\nsite/b: 1 error\n"
     "site/c/menu: error: the menu file cannot be opened (menu is not a regular file); a compile "
     "says \"Error opening menu file.\"\nsite/c: 1 error\n",
     1,
     {{"site", folder()},
      {"site/b", folder()},
      {"site/b/menu", file_state::fifo()},
      {"site/c", folder()},
      {"site/c/menu", file_state::device()}},
     "",
     false,
     needs::root},
    // Run as a user over root's folder that anyone may write to: the new
    // cache would have to be root's, which this user cannot give it.
    {"a_cache_that_cannot_be_given_to_the_folders_owner_is_not_made",
     {{"site", folder()}, {"site/pub", folder().with_mode(0777)}, {"site/pub/menu", file(menu_a)}},
     {"-r", "site"},
     "site/pub: Error opening cache file. (the new cache cannot be given to the folder's owner "
     "(Operation not permitted); left alone)\n",
     1,
     {{"site", folder()}, {"site/pub", folder()}, {"site/pub/menu", file(menu_a)}},
     "",
     true,
     needs::root,
     {{}, nobody, -1, -1}},
    // A user's top folder that is a link of theirs to a tree only root may
    // read is not the user's site: nothing of that tree is read or written.
    {"a_users_top_folder_linked_to_a_root_only_tree_is_left_alone",
     linked_top_folder,
     {"-q", "-r", "site/evil/public_gopher"},
     "site/evil/public_gopher: Error opening folder. (a link of another owner; left alone)\n",
     1,
     linked_top_folder_after,
     "",
     false,
     needs::root},
    {"a_users_top_folder_linked_to_a_root_only_tree_is_left_alone_when_named",
     linked_top_folder,
     {"site/evil/public_gopher"},
     "site/evil/public_gopher: Error opening folder. (a link of another owner; left alone)\n",
     1,
     linked_top_folder_after,
     "",
     true,
     needs::root},
    {"a_users_top_folder_linked_to_a_root_only_tree_is_not_checked",
     linked_top_folder,
     {"-c", "-r", "site/evil/public_gopher"},
     "site/evil/public_gopher: Error opening folder. (a link of another owner; left alone)\n",
     1,
     linked_top_folder_after,
     "",
     false,
     needs::root},
    {"a_users_top_folder_linked_to_a_root_only_tree_is_no_root_of_a_check",
     linked_top_folder,
     {"-c", "-r", "--root", "site/evil/public_gopher", "site/evil"},
     "site/evil/public_gopher: Error opening folder. (a link of another owner; left alone)\n",
     1,
     linked_top_folder_after,
     "",
     false,
     needs::root},
    {"a_users_top_folder_linked_to_a_root_only_tree_is_not_watched",
     linked_top_folder,
     {"--watch", "-q", "-r", "site/evil/public_gopher"},
     "site/evil/public_gopher: Error opening folder. (a link of another owner; left alone)\n",
     1,
     linked_top_folder_after,
     "dirbake: no folder is left to watch\n",
     false,
     needs::root},
    // Root's own link, and a user's link within their own site, lead where
    // they lead.
    {"a_roots_link_into_a_users_site_is_followed",
     {{"site", folder()},
      {"site/alice", users(folder())},
      {"site/alice/gopher", users(folder())},
      {"site/alice/gopher/menu", users(file(menu_a))},
      {"site/alice/public_gopher", users(file_state::link_to("gopher"))},
      {"srv", folder()},
      {"srv/alice", file_state::link_to("../site/alice/gopher")}},
     {"-q", "-r", "srv/alice", "site/alice/public_gopher"},
     "",
     0,
     {{"site", folder()},
      {"site/alice", folder()},
      {"site/alice/gopher", folder()},
      {"site/alice/gopher/cache", file(cache_a).owned_by(nobody)},
      {"site/alice/gopher/menu", file(menu_a)},
      {"site/alice/public_gopher", file_state::link_to("gopher")},
      {"srv", folder()},
      {"srv/alice", file_state::link_to("../site/alice/gopher")}},
     "",
     false,
     needs::root},
    // The old cache a failed run leaves is the one readers had: whole.
    {"an_old_cache_that_cannot_be_replaced_stays",
     {{"site", folder()},
      {"site/pub", folder().with_mode(0777)},
      {"site/pub/menu", file(menu_a)},
      {"site/pub/cache", file(earlier)}},
     {"-r", "site"},
     "site/pub: Error opening cache file. (the new cache cannot be given to the folder's owner "
     "(Operation not permitted); left alone)\n",
     1,
     {{"site", folder()},
      {"site/pub", folder()},
      {"site/pub/cache", file(earlier)},
      {"site/pub/menu", file(menu_a)}},
     "",
     true,
     needs::root,
     {{}, nobody, -1, -1}},
    {"an_old_cache_that_cannot_be_replaced_stays_in_a_plain_run",
     {{"site", folder()},
      {"site/pub", folder().with_mode(0777)},
      {"site/pub/menu", file(menu_a)},
      {"site/pub/cache", file(earlier)}},
     {},
     "Error opening cache file.",
     0,
     {{"site", folder()},
      {"site/pub", folder()},
      {"site/pub/cache", file(earlier)},
      {"site/pub/menu", file(menu_a)}},
     "",
     true,
     needs::root,
     {run_in("site/pub"), nobody, -1, -1}},
};

DIRBAKE_TREE_CASE_TABLE(shared_host, cases);

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* listing = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") {
        names.push_back(name);
      }
    }
    closedir(listing);
  }
  return names;
}

// Swaps the names `first` and `second` in `folder` at once, as a user can
// with rename(2), for as long as `seconds` last.
void keep_swapping(const std::string& folder, const char* first, const char* second, int seconds) {
  const int where = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    syscall(SYS_renameat2, where, first, where, second, 2 /* RENAME_EXCHANGE */);
  }
  close(where);
}

// A user swaps a folder of the site for a link to a folder outside it,
// again and again, while the site is compiled again and again: the walk
// opens each folder from its parent and follows no link, so nothing outside
// is ever read or written, whatever the timing.
TEST(swapped_folder, never_leads_a_walk_outside_the_tree) {
  if (dirbake::testing::windows_program) {
    GTEST_SKIP() << "links and renames of folders are a POSIX matter";
  }
  const dirbake::testing::scratch_directory scratch;
  const std::string top = scratch.run_folder();
  dirbake::testing::lay_down_tree(top, {{"outside", folder()},
                                        {"outside/menu", file(menu_a)},
                                        {"site", folder()},
                                        {"site/menu", file(menu_a)},
                                        {"site/sub", folder()},
                                        {"site/sub/menu", file(menu_a)},
                                        {"site/swap", file_state::link_to("../outside")}});
  for (int index = 0; index < 40; ++index) {
    const std::string below = top + "/site/sub/f" + std::to_string(index);
    ASSERT_EQ(mkdir(below.c_str(), 0755), 0);
    ASSERT_TRUE(dirbake::testing::write_file(below + "/menu", menu_a));
  }
  const pid_t swapper = fork();
  if (swapper == 0) {
    keep_swapping(top + "/site", "sub", "swap", 3);
    _exit(0);
  }
  ASSERT_GT(swapper, 0);
  int runs = 0;
  int status = 0;
  while (waitpid(swapper, &status, WNOHANG) == 0) {
    dirbake::testing::run_program(scratch, {"-r", "site"});
    ++runs;
  }
  EXPECT_GT(runs, 3) << "the swaps ended before the runs had a chance";
  EXPECT_EQ(names_in(top + "/outside"), std::vector<std::string>{"menu"});
  EXPECT_EQ(dirbake::testing::read_file(top + "/outside/menu"), menu_a);
}

// Runs `act` in a child process as nobody, and returns what it exits with.
int as_nobody(const std::function<int()>& act) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(dirbake::testing::nobody) != 0 ||
        setuid(dirbake::testing::nobody) != 0) {
      _exit(100);
    }
    _exit(act());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The lock a reader of root's folder could take, the folder's own flock,
// held up root's runs forever. The lock is now a file that only root may
// open there: nobody cannot open it while root holds it, and nobody's
// flock on the folder holds up no run of root's. Root's run holds the lock
// for as long as it writes a cache that is a FIFO no one reads yet.
TEST(folder_lock_on_a_shared_host, is_no_lock_a_reader_of_the_folder_can_take) {
  if (dirbake::testing::windows_program || dirbake::testing::program_has_launcher()) {
    GTEST_SKIP() << "flock and users are POSIX matters";
  }
  if (geteuid() != 0) {
    GTEST_SKIP() << "running as nobody beside root needs root";
  }
  const dirbake::testing::scratch_directory scratch;
  ASSERT_EQ(chmod(scratch.top().c_str(), 0711), 0);
  const std::string top = scratch.run_folder();
  // More than a pipe holds, so that the write waits for a reader.
  std::string long_menu;
  for (int line = 0; line < 4000; ++line) {
    long_menu += ": a line of information text long enough to fill the pipe soon\n";
  }
  dirbake::testing::lay_down_tree(top, {{"site", folder()},
                                        {"site/a", folder()},
                                        {"site/a/menu", file(long_menu)},
                                        {"site/a/cache", file_state::fifo()},
                                        {"site/b", folder()},
                                        {"site/b/menu", file(menu_a)}});
  const std::string lock_file = top + "/site/a/.cache-lock";
  dirbake::testing::running_program writing(scratch, {"site/a"});
  const int reader = open((top + "/site/a/cache").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  struct stat status;
  while (lstat(lock_file.c_str(), &status) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(lstat(lock_file.c_str(), &status), 0) << "root's run took no lock";
  EXPECT_EQ(status.st_uid, 0u);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_FALSE(writing.has_ended());

  EXPECT_EQ(as_nobody([&lock_file] {
              const int opened = open(lock_file.c_str(), O_RDONLY);
              return opened < 0 && errno == EACCES ? 0 : 1;
            }),
            0)
      << "nobody opened root's lock file";
  // Nobody's flock on the folders themselves, held while root compiles b.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    close(ready[0]);
    if (setgroups(0, nullptr) != 0 || setgid(dirbake::testing::nobody) != 0 ||
        setuid(dirbake::testing::nobody) != 0) {
      _exit(100);
    }
    const int folder_a = open((top + "/site/a").c_str(), O_RDONLY | O_DIRECTORY);
    const int folder_b = open((top + "/site/b").c_str(), O_RDONLY | O_DIRECTORY);
    const bool holds = flock(folder_a, LOCK_EX | LOCK_NB) == 0 && flock(folder_b, LOCK_EX) == 0;
    const char said = holds ? 'y' : 'n';
    if (write(ready[1], &said, 1) != 1) {
      _exit(101);
    }
    pause();
    _exit(0);
  }
  close(ready[1]);
  char said = 0;
  ASSERT_EQ(read(ready[0], &said, 1), 1);
  close(ready[0]);
  EXPECT_EQ(said, 'y') << "nobody could not take the folders' own locks";
  const dirbake::testing::program_result other =
      dirbake::testing::run_program(scratch, {"--lock-wait", "0", "-r", "site/b"});
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(other.exit_status, 0);
  EXPECT_EQ(dirbake::testing::after_banner(other.standard_output), "site/b: Compiled 4 lines.\n");
  EXPECT_EQ(dirbake::testing::read_file(top + "/site/b/cache"), cache_a);

  // Once the FIFO is read, root's run ends, and its lock file with it.
  std::string read_back;
  char buffer[65536];
  while (!writing.has_ended() && std::chrono::steady_clock::now() < deadline) {
    const ssize_t got = read(reader, buffer, sizeof buffer);
    if (got > 0) {
      read_back.append(buffer, static_cast<std::size_t>(got));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  close(reader);
  EXPECT_EQ(writing.wait(), 0);
  EXPECT_EQ(dirbake::testing::after_banner(writing.standard_output()),
            "site/a: Compiled 4000 lines.\n");
  EXPECT_EQ(lstat(lock_file.c_str(), &status), -1) << "the lock file outlived the run";
}

// A cache that is a link to a file of the user's elsewhere is written in
// place, and root holds the new bytes back until they are complete: in a
// file of that file's own folder, given to its owner, so that they count
// against the owner's quota, never in root's /tmp. strace shows where each
// file is made (-y names the folder of each descriptor).
TEST(spool_on_a_shared_host, lies_in_the_written_files_folder_given_to_its_owner) {
  if (dirbake::testing::windows_program || dirbake::testing::program_has_launcher()) {
    GTEST_SKIP() << "strace watches a native program";
  }
  if (geteuid() != 0) {
    GTEST_SKIP() << "files of another owner need root to lay down";
  }
  if (std::system("strace -V >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no strace";
  }
  const dirbake::testing::scratch_directory scratch;
  const std::string top = scratch.run_folder();
  std::string long_menu = "host h\n";
  std::string long_cache;
  for (int item = 0; item < 3000; ++item) {
    long_menu += "name=Item\ntype=0\npath=/a/selector/that/is/long/and/the/same/each/time\n";
    long_cache += "0Item\t/a/selector/that/is/long/and/the/same/each/time\th\t70\r\n";
  }
  dirbake::testing::lay_down_tree(
      top, {{"site", folder()},
            {"site/alice", users(folder())},
            {"site/alice/www", users(folder())},
            {"site/alice/www/menu", users(file(long_menu))},
            {"site/alice/data", users(folder())},
            {"site/alice/data/cache", users(file(earlier))},
            {"site/alice/www/cache", users(file_state::link_to("../data/cache"))}});
  const std::string trace = scratch.top() + "/trace";
  const dirbake::testing::program_result result = dirbake::testing::run_program(
      scratch, {"-q", "-r", "site"},
      {"strace", "-f", "-qq", "-y", "-o", trace, "-e", "trace=open,openat,creat,fchown"});
  EXPECT_EQ(result.exit_status, 0) << result.standard_output;
  EXPECT_EQ(dirbake::testing::read_file(top + "/site/alice/data/cache"), long_cache);
  EXPECT_EQ(names_in(top + "/site/alice/data"), std::vector<std::string>{"cache"});

  const std::string traced = dirbake::testing::read_file(trace);
  EXPECT_EQ(traced.find("O_TMPFILE"), std::string::npos);
  const std::string spool_folder = top + "/site/alice/data";
  std::size_t spools = 0;
  bool given = false;
  std::istringstream lines(traced);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("fchown(") != std::string::npos &&
        line.find(spool_folder + "/.cache-") != std::string::npos) {
      given = line.find(", 65534, 65534) = 0") != std::string::npos;
    }
    if (line.find("O_CREAT") != std::string::npos &&
        line.find(".cache-lock") == std::string::npos) {
      ++spools;
      EXPECT_NE(line.find(spool_folder + ">, \".cache-"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(spools, 1u) << traced;
  EXPECT_TRUE(given) << "the spool was not given to the file's owner:\n" << traced;
}

// Counts the times the files watched were opened, however they were
// opened: inotify tells of every open but one made only as a place.
class opens_counted {
 public:
  opens_counted() : notifier_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~opens_counted() { close(notifier_); }
  void watch(const std::string& path) {
    EXPECT_GE(inotify_add_watch(notifier_, path.c_str(), IN_OPEN), 0) << path;
  }
  // Read as they come, as inotify folds an open into the one before it
  // while that is unread.
  int take() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = read(notifier_, buffer, sizeof buffer);
      if (got <= 0) {
        return count_;
      }
      for (ssize_t at = 0; at < got;) {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + at);
        count_ += (event->mask & IN_OPEN) != 0 ? 1 : 0;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int notifier_;
  int count_ = 0;
};

// Runs the program in `folder` with its output thrown away, and waits for
// it. Spawned rather than forked, as a copy of this test's memory for each
// of thousands of runs would take longer than the runs.
int run_quietly(const std::string& folder, std::vector<std::string> arguments) {
  std::vector<std::string> words = {dirbake::testing::program_path()};
  const std::string launcher = dirbake::testing::environment("DIRBAKE_LAUNCHER", "");
  if (!launcher.empty()) {
    words.insert(words.begin(), launcher);
  }
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t child = -1;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned != 0 || waitpid(child, &status, 0) != child) {
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// evil's menu and cache are links through a link of evil's, `way`, which
// evil flips between a folder of its own, a folder only root may read and a
// folder of FIFOs, as fast as it can, while root compiles evil's folder
// again and again. A look at a link's text, and then an open of it by name,
// would open whatever `way` led to by then; root opens each file as a place
// first and judges what it opened, so it never opens root's files or the
// FIFOs at all.
TEST(flipping_link, never_has_root_open_what_it_did_not_judge) {
  if (dirbake::testing::windows_program) {
    GTEST_SKIP() << "links and renames of folders are a POSIX matter";
  }
  if (geteuid() != 0) {
    GTEST_SKIP() << "files of another owner need root to lay down";
  }
  const dirbake::testing::scratch_directory scratch;
  const std::string top = scratch.run_folder();
  dirbake::testing::lay_down_tree(top,
                                  {{"secret", folder()},
                                   {"secret/menu", file(menu_a).with_mode(0600)},
                                   {"secret/cache", file(earlier).with_mode(0600)},
                                   {"site", folder()},
                                   {"site/evil", users(folder())},
                                   {"site/evil/own", users(folder())},
                                   {"site/evil/own/menu", users(file(menu_a))},
                                   {"site/evil/own/cache", users(file(earlier))},
                                   {"site/evil/fifos", users(folder())},
                                   {"site/evil/fifos/menu", users(file_state::fifo())},
                                   {"site/evil/fifos/cache", users(file_state::fifo())},
                                   {"site/evil/way", users(file_state::link_to("own"))},
                                   {"site/evil/menu", users(file_state::link_to("way/menu"))},
                                   {"site/evil/cache", users(file_state::link_to("way/cache"))}});
  opens_counted opens;
  for (const char* watched :
       {"secret/menu", "secret/cache", "site/evil/fifos/menu", "site/evil/fifos/cache"}) {
    opens.watch(top + "/" + watched);
  }
  std::atomic<bool> flipping{true};
  std::thread flipper([&] {
    const std::string evil = top + "/site/evil/";
    const char* const targets[] = {"own", "../../secret", "fifos"};
    for (unsigned long turn = 0; flipping.load(); ++turn) {
      const std::string next = evil + "way.next";
      unlink(next.c_str());
      if (symlink(targets[turn % 3], next.c_str()) == 0 &&
          lchown(next.c_str(), dirbake::testing::nobody, dirbake::testing::nobody) == 0) {
        rename(next.c_str(), (evil + "way").c_str());
      }
      // A short pause leaves the runs the processor they need, and still
      // flips the link many times in each run.
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });
  // An emulator takes ten times as long for each run.
  const int runs = dirbake::testing::program_has_launcher() ? 300 : 3000;
  for (int run = 0; run < runs; ++run) {
    ASSERT_LE(run_quietly(top, {"-q", "-j", "1", "site/evil"}), 1);
    ASSERT_EQ(opens.take(), 0) << "after " << run + 1 << " runs";
  }
  flipping.store(false);
  flipper.join();
  EXPECT_EQ(opens.take(), 0);
  EXPECT_EQ(dirbake::testing::read_file(top + "/secret/menu"), menu_a);
  EXPECT_EQ(dirbake::testing::read_file(top + "/secret/cache"), earlier);
  EXPECT_EQ(names_in(top + "/secret").size(), 2u);
}

}  // namespace
