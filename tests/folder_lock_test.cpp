// The folder's lock: a file only its owner and root may open, taken by one
// holder at a time, removed when it is let go, found again by a waiter
// whose file was removed under it, and refused where something else
// stands at its name.

#include "io/folder_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "io/temporary_files.h"

namespace {

using dirbake::folder_handle;
using dirbake::folder_lock;
using dirbake::lock_file_name;
using dirbake::lock_outcome;
using dirbake::lock_settings;

constexpr unsigned nobody = 65534;

class scratch_folder {
 public:
  scratch_folder() {
    std::string pattern = "/tmp/dirbake-lock-XXXXXX";
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
  }
  ~scratch_folder() {
    const std::string command = "rm -rf '" + path_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  const std::string& path() const { return path_; }
  std::string lock_path() const { return path_ + "/" + lock_file_name; }

 private:
  std::string path_;
};

bool exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// Another program that takes part, as an admin's script with flock(1) does.
bool someone_else_may_lock(const std::string& path) {
  const int other = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  const bool free = other >= 0 && flock(other, LOCK_EX | LOCK_NB) == 0;
  close(other);
  return free;
}

TEST(folder_lock, is_a_file_of_mode_0600_held_by_one_and_removed_when_let_go) {
  const scratch_folder scratch;
  const folder_handle folder = folder_handle::open_named(scratch.path());
  folder_lock first(folder, {});
  ASSERT_EQ(first.take(), lock_outcome::taken);
  struct stat status;
  ASSERT_EQ(lstat(scratch.lock_path().c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0600u);

  folder_lock second(folder, {});
  EXPECT_EQ(second.take(), lock_outcome::held);
  EXPECT_FALSE(second.is_held());
  EXPECT_FALSE(someone_else_may_lock(scratch.lock_path()));

  first.release();
  EXPECT_FALSE(exists(scratch.lock_path())) << "the lock file outlived its lock";
  EXPECT_EQ(second.take(), lock_outcome::taken);
  second.release();
  EXPECT_FALSE(exists(scratch.lock_path()));
}

// The file held by another program is the lock: the run waits for it, or
// says at once that it is held.
TEST(folder_lock, a_file_another_holds_is_waited_for_or_said_held) {
  const scratch_folder scratch;
  const folder_handle folder = folder_handle::open_named(scratch.path());
  const int held = open(scratch.lock_path().c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  folder_lock at_once(folder, {});
  EXPECT_EQ(at_once.take(), lock_outcome::held);

  lock_settings waiting;
  waiting.wait = true;
  folder_lock waiter(folder, waiting);
  std::atomic<bool> returned{false};
  std::thread taking([&waiter, &returned] {
    EXPECT_EQ(waiter.take(), lock_outcome::taken);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned) << "the waiter did not wait";
  close(held);
  taking.join();
  EXPECT_TRUE(waiter.is_held());
  EXPECT_FALSE(someone_else_may_lock(scratch.lock_path()));
}

// A run that lets go removes the name first: one that waited on that file
// must not take the removed file for the lock, or the next run would make
// a new one and two would hold the folder.
TEST(folder_lock, a_waiter_whose_file_was_removed_takes_the_new_one) {
  const scratch_folder scratch;
  const folder_handle folder = folder_handle::open_named(scratch.path());
  folder_lock first(folder, {});
  ASSERT_EQ(first.take(), lock_outcome::taken);
  struct stat removed;
  ASSERT_EQ(lstat(scratch.lock_path().c_str(), &removed), 0);

  lock_settings waiting;
  waiting.wait = true;
  folder_lock waiter(folder, waiting);
  std::thread taking([&waiter] { EXPECT_EQ(waiter.take(), lock_outcome::taken); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The file stays open while its name is gone, so its inode is not reused.
  const int kept = open(scratch.lock_path().c_str(), O_RDONLY | O_CLOEXEC);
  first.release();
  taking.join();
  close(kept);

  struct stat taken;
  ASSERT_EQ(lstat(scratch.lock_path().c_str(), &taken), 0) << "the waiter holds a removed file";
  EXPECT_NE(taken.st_ino, removed.st_ino);
  folder_lock third(folder, {});
  EXPECT_EQ(third.take(), lock_outcome::held);
}

// Without list permission a folder is open only as a place (O_PATH), on
// which flock fails: its lock file is locked all the same.
TEST(folder_lock, a_folder_open_only_as_a_place_is_locked_too) {
  const scratch_folder scratch;
  const folder_handle place =
      folder_handle::take_descriptor(open(scratch.path().c_str(), O_PATH | O_DIRECTORY));
  ASSERT_TRUE(place.is_open());
  folder_lock lock(place, {});
  ASSERT_EQ(lock.take(), lock_outcome::taken);
  EXPECT_FALSE(someone_else_may_lock(scratch.lock_path()));
  lock.release();
  EXPECT_FALSE(exists(scratch.lock_path()));
}

struct refused_case {
  const char* name;
  // Made at the lock file's name.
  void (*lay_down)(const std::string& path);
  const char* refusal;
};

std::ostream& operator<<(std::ostream& out, const refused_case& c) {
  return out << c.name;
}

const refused_case refused_cases[] = {
    {"a_link", [](const std::string& path) { ASSERT_EQ(symlink("elsewhere", path.c_str()), 0); },
     ".cache-lock is a link"},
    {"a_fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
     ".cache-lock is not a regular file"},
    {"a_folder", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); },
     ".cache-lock is not a regular file"},
    {"a_file_with_another_name",
     [](const std::string& path) {
       const int file = open((path + "-other").c_str(), O_WRONLY | O_CREAT, 0600);
       close(file);
       ASSERT_EQ(link((path + "-other").c_str(), path.c_str()), 0);
     },
     ".cache-lock has further hard links"},
};

class refused_lock_file : public ::testing::TestWithParam<refused_case> {};

// Nothing that stands at the name is followed, opened or removed; where the
// folder is one's own and named, its own descriptor is locked instead, as
// runs before the lock file did.
TEST_P(refused_lock_file, leaves_the_folder_alone_or_locks_the_folder_itself) {
  const refused_case& c = GetParam();
  const scratch_folder scratch;
  c.lay_down(scratch.lock_path());
  const folder_handle folder = folder_handle::open_named(scratch.path());
  {
    folder_lock lock(folder, {});
    EXPECT_EQ(lock.take(), lock_outcome::refused);
    EXPECT_EQ(lock.refusal(), c.refusal);
    EXPECT_FALSE(lock.is_held());
  }
  lock_settings as_always;
  as_always.folder_itself_where_refused = true;
  folder_lock lock(folder, as_always);
  EXPECT_EQ(lock.take(), lock_outcome::taken);
  const folder_handle other = folder_handle::open_named(scratch.path());
  EXPECT_FALSE(other.lock(false)) << "the folder itself is not locked";
  lock.release();
  EXPECT_TRUE(other.lock(false));
  EXPECT_TRUE(exists(scratch.lock_path())) << "what stood there was removed";
}

INSTANTIATE_TEST_SUITE_P(stands_there, refused_lock_file, ::testing::ValuesIn(refused_cases),
                         [](const ::testing::TestParamInfo<refused_case>& info) {
                           return std::string(info.param.name);
                         });

// In someone else's folder the file is the folder owner's, so that the
// owner's own runs take part; one of a third user is not taken.
TEST(folder_lock, in_someone_elses_folder_is_the_owners_and_no_one_elses) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "giving files to another user needs root";
  }
  const scratch_folder scratch;
  ASSERT_EQ(chown(scratch.path().c_str(), nobody, nobody), 0);
  const folder_handle folder = folder_handle::open_named(scratch.path());
  lock_settings given;
  given.owner = nobody;
  given.group = nobody;
  {
    folder_lock lock(folder, given);
    ASSERT_EQ(lock.take(), lock_outcome::taken);
    struct stat status;
    ASSERT_EQ(lstat(scratch.lock_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, nobody);
    EXPECT_EQ(status.st_gid, nobody);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
  }
  EXPECT_FALSE(exists(scratch.lock_path()));

  const int third = open(scratch.lock_path().c_str(), O_WRONLY | O_CREAT, 0666);
  ASSERT_GE(third, 0);
  ASSERT_EQ(fchown(third, nobody - 1, nobody - 1), 0);
  close(third);
  folder_lock lock(folder, given);
  EXPECT_EQ(lock.take(), lock_outcome::refused);
  EXPECT_EQ(lock.refusal(), ".cache-lock is a file of another owner");
  EXPECT_TRUE(exists(scratch.lock_path()));
}

// A signal that ends the run, taken on one thread while others make, take
// and let go of the lock file, removes it whatever step they are at: a
// file made and not noted yet is waited for, and none is made once the run
// is ending. Each try is a child process whose threads take turns at the
// lock, its main thread ending it a moment in; the moment moves on from
// try to try, so that the signal falls at every step of the turns.
TEST(folder_lock, is_removed_by_a_signal_that_comes_at_any_step) {
  const scratch_folder scratch;
  constexpr int tries = 400;
  int left_behind = 0;
  for (int attempt = 0; attempt < tries && left_behind == 0; ++attempt) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dirbake::remove_temporary_files_on_signals();
      const folder_handle folder = folder_handle::open_named(scratch.path());
      lock_settings waiting;
      waiting.wait = true;
      const auto take_turns = [&folder, &waiting] {
        for (;;) {
          folder_lock lock(folder, waiting);
          lock.take();
        }
      };
      std::thread first(take_turns);
      std::thread second(take_turns);
      std::this_thread::sleep_for(std::chrono::microseconds(50 + attempt % 40 * 7));
      raise(SIGTERM);
      _exit(100);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    if (exists(scratch.lock_path())) {
      ++left_behind;
      unlink(scratch.lock_path().c_str());
    }
  }
  EXPECT_EQ(left_behind, 0) << "the lock file outlived the run";
}

// A run that waits for the lock file another holds is ended by a signal:
// the file is that other's, and stays, held.
TEST(folder_lock, a_signal_leaves_the_lock_file_another_holds) {
  const scratch_folder scratch;
  const int other = open(scratch.lock_path().c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dirbake::remove_temporary_files_on_signals();
    const folder_handle folder = folder_handle::open_named(scratch.path());
    lock_settings waiting;
    waiting.wait = true;
    std::thread waiter([&folder, &waiting] {
      folder_lock lock(folder, waiting);
      lock.take();
      _exit(101);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    raise(SIGTERM);
    _exit(100);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_TRUE(exists(scratch.lock_path())) << "the signal removed a lock file another held";
  EXPECT_FALSE(someone_else_may_lock(scratch.lock_path()));
  close(other);
}

}  // namespace
