// Folders as open descriptors: a name is looked at without being opened,
// an open checks it got the file that was looked at, and a lock belongs to
// the handle it was taken through.

#include "io/folder_handle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using dirbake::file_access;
using dirbake::file_type;
using dirbake::folder_handle;

// One real folder on disk for each test, made in the constructor and removed with all its contents
// in the destructor, so a test that ends early at an ASSERT still cleans up.
class scratch_folder {
 public:
  scratch_folder() {
    // mkdtemp writes the chosen name over the six X in this very buffer, so it must be a writable
    // string, and pattern holds the finished path afterwards.
    std::string pattern = "/tmp/dirbake-folder-XXXXXX";
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
  }
  ~scratch_folder() {
    // rm removes links themselves and not what they point to, so the dangling links and loops of
    // names the tests make go without error.
    const std::string command = "rm -rf '" + path_ + "'";
    // ASSERT returns from the function it stands in, which a destructor does not allow; EXPECT
    // only notes the failure.
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  const std::string& path() const { return path_; }
  void write(const std::string& name, const std::string& bytes) const {
    const int file = open((path_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    // The leading colons reach the system call, which this method's own name hides. Empty bytes
    // are fine: 0 asked for, 0 written.
    ASSERT_EQ(::write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(file);
  }

 private:
  std::string path_;
};

TEST(folder_handle, looks_at_links_and_fifos_without_opening_them) {
  const scratch_folder scratch;
  scratch.write("file", "bytes");
  ASSERT_EQ(symlink("file", (scratch.path() + "/link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (scratch.path() + "/dangling").c_str()), 0);
  // Opening a fifo to read would block until a writer came, so a look that opened it would hang
  // here.
  ASSERT_EQ(mkfifo((scratch.path() + "/fifo").c_str(), 0644), 0);
  const folder_handle folder = folder_handle::open_named(scratch.path());
  ASSERT_TRUE(folder.is_open());

  EXPECT_EQ(folder.look("file").type, file_type::regular);
  // The five letters of "bytes"; for the link, look reports the link and look_through what it
  // leads to.
  EXPECT_EQ(folder.look("file").size, 5);
  EXPECT_EQ(folder.look("link").type, file_type::link);
  EXPECT_EQ(folder.look_through("link").type, file_type::regular);
  EXPECT_EQ(folder.look("fifo").type, file_type::other);
  // The reason travels inside the returned facts, not only in errno.
  EXPECT_EQ(folder.look("missing").error, ENOENT);
  EXPECT_FALSE(folder.look_through("dangling").exists());

  const dirbake::link_facts link = folder.look_at_link("link");
  EXPECT_EQ(link.link.type, file_type::link);
  EXPECT_EQ(link.target_text, "file");
  EXPECT_TRUE(link.target.same_file_as(folder.look("file")));
}

TEST(folder_handle, refuses_a_file_that_is_not_the_one_looked_at) {
  const scratch_folder scratch;
  scratch.write("cache", "old");
  const folder_handle folder = folder_handle::open_named(scratch.path());
  const dirbake::file_facts looked_at = folder.look("cache");
  scratch.write("other", "new");
  // Both files exist until the rename, so they cannot share an inode number, and both hold three
  // bytes, so the size does not tell them apart.
  ASSERT_EQ(rename((scratch.path() + "/other").c_str(), (scratch.path() + "/cache").c_str()), 0);

  const dirbake::descriptor opened =
      folder.open_file("cache", file_access::read, dirbake::open_options(), &looked_at);
  EXPECT_FALSE(opened.is_open());
  EXPECT_EQ(errno, dirbake::file_changed_error);

  dirbake::open_options not_through_links;
  not_through_links.follow_links = false;
  // The link leads to a file that exists, so the failure below can only come from refusing the
  // link, not from a missing target.
  ASSERT_EQ(symlink("cache", (scratch.path() + "/link").c_str()), 0);
  EXPECT_FALSE(folder.open_file("link", file_access::read, not_through_links).is_open());
  EXPECT_EQ(errno, ELOOP);
}

TEST(folder_handle, enters_no_link_that_stands_for_a_folder) {
  const scratch_folder scratch;
  ASSERT_EQ(mkdir((scratch.path() + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("sub", (scratch.path() + "/link").c_str()), 0);
  const folder_handle folder = folder_handle::open_named(scratch.path());
  const folder_handle sub = folder.open_subfolder("sub");
  EXPECT_TRUE(sub.is_open());
  EXPECT_FALSE(folder.open_subfolder("link").is_open());
  // Identity is compared, not names: going down and up again must arrive at the same folder.
  EXPECT_TRUE(sub.open_parent().facts().same_file_as(folder.facts()));
}

// flock belongs to an open file description, so a fresh open conflicts with a lock held even by
// this same process. If the lock is free it is taken for a moment and goes with the close; held is
// worked out first because close may change errno.
bool someone_holds_the_lock(const std::string& path) {
  const int other = open(path.c_str(), O_RDONLY | O_DIRECTORY);
  const bool held = flock(other, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(other);
  return held;
}

// A walk keeps its folders open while the folders below them compile: the
// lock a compile takes through its own handle must go with that handle.
TEST(folder_handle, a_lock_goes_with_the_handle_it_was_taken_through) {
  const scratch_folder scratch;
  const folder_handle walked = folder_handle::open_named(scratch.path());
  {
    // A plain dup would share one open file description with walked, and the lock would then last
    // as long as walked stays open.
    const folder_handle compiled = walked.duplicate();
    EXPECT_TRUE(compiled.lock(false));
    EXPECT_TRUE(someone_holds_the_lock(scratch.path()));
  }
  EXPECT_FALSE(someone_holds_the_lock(scratch.path()));
  EXPECT_TRUE(walked.is_open());
}

TEST(folder_handle, lists_every_entry_but_the_dots) {
  const scratch_folder scratch;
  scratch.write("menu", "");
  ASSERT_EQ(mkdir((scratch.path() + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("nowhere", (scratch.path() + "/dangling").c_str()), 0);
  const folder_handle folder = folder_handle::open_named(scratch.path());
  std::vector<dirbake::folder_entry> entries;
  ASSERT_TRUE(folder.list(entries));
  std::vector<std::string> names;
  for (const dirbake::folder_entry& entry : entries) {
    names.push_back(entry.name);
  }
  // A folder is read in no particular order, so the names are sorted before they are compared; a
  // "." or ".." would show as an extra element.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dangling", "menu", "sub"}));
}

}  // namespace
