// One folder's compile against another run: the lock is taken only once
// the cache must change, and a cache another run wrote between the look and
// the lock is not taken for the one that was compared.

#include "site/run/folder_run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "site/trust/trust_lookup.h"

namespace {

using dirbake::compile_folder;
using dirbake::compile_settings;
using dirbake::folder_handle;
using dirbake::folder_outcome;

class scratch_folder {
 public:
  scratch_folder() {
    std::string pattern = "/tmp/dirbake-run-XXXXXX";
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
  }
  ~scratch_folder() {
    const std::string command = "rm -rf '" + path_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  std::string at(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

const std::string menu = "host h\nname=A\ntype=0\npath=/a\nname=B\ntype=0\npath=/b\n";
const std::string cache = "0A\t/a\th\t70\r\n0B\t/b\th\t70\r\n";
// Departs from the new cache at its second item.
const std::string old_cache = "0A\t/a\th\t70\r\n0C\t/c\th\t70\r\n";
// What another run writes in place meanwhile: another first line.
const std::string written_meanwhile = "0Z\t/z\th\t70\r\n0C\t/c\th\t70\r\n";

// The cache has a second name, so it is written in place: a run that took
// the bytes it compared for those there once it holds the lock would keep
// the other run's first line before its own second one.
TEST(folder_run, a_cache_written_by_another_run_before_the_lock_is_compiled_again) {
  const scratch_folder scratch;
  write(scratch.at("menu"), menu);
  write(scratch.at("cache"), old_cache);
  ASSERT_EQ(link(scratch.at("cache").c_str(), scratch.at("second-name").c_str()), 0);
  const int held = open(scratch.at(".cache-lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  const folder_handle folder = folder_handle::open_named(scratch.path());
  compile_settings settings;
  settings.wait_for_lock = true;
  folder_outcome outcome;
  std::thread compiling(
      [&] { outcome = compile_folder(folder, dirbake::trust_of(folder, false), settings); });
  // The compile departs from the old cache, and waits for the lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int other = open(scratch.at("cache").c_str(), O_WRONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(pwrite(other, written_meanwhile.data(), written_meanwhile.size(), 0),
            static_cast<ssize_t>(written_meanwhile.size()));
  close(other);
  unlink(scratch.at(".cache-lock").c_str());
  close(held);
  compiling.join();

  EXPECT_TRUE(outcome.compiled);
  EXPECT_EQ(outcome.message, "Compiled 7 lines.\n");
  EXPECT_EQ(read(scratch.at("cache")), cache);
  EXPECT_EQ(read(scratch.at("second-name")), cache);
  struct stat status;
  EXPECT_NE(lstat(scratch.at(".cache-lock").c_str(), &status), 0);
}

// Held by another run, a cache that must change is put off untouched, and
// one that stays as it is compiles as ever, the lock never asked for.
TEST(folder_run, a_held_folder_is_put_off_only_where_its_cache_must_change) {
  const scratch_folder scratch;
  write(scratch.at("menu"), menu);
  write(scratch.at("cache"), old_cache);
  const int held = open(scratch.at(".cache-lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const folder_handle folder = folder_handle::open_named(scratch.path());
  const compile_settings at_once;

  const folder_outcome put_off = compile_folder(folder, dirbake::trust_of(folder, true), at_once);
  EXPECT_TRUE(put_off.held_by_another_run);
  EXPECT_FALSE(put_off.compiled);
  EXPECT_EQ(put_off.message, "");
  EXPECT_EQ(read(scratch.at("cache")), old_cache);

  write(scratch.at("cache"), cache);
  const folder_outcome unchanged = compile_folder(folder, dirbake::trust_of(folder, true), at_once);
  EXPECT_FALSE(unchanged.held_by_another_run);
  EXPECT_TRUE(unchanged.compiled);
  EXPECT_TRUE(unchanged.unchanged);
  close(held);
}

}  // namespace
