// The lock that keeps two runs from writing one folder at once: the file
// .cache-lock in the folder, which only the folder's owner and root may
// open, locked with flock(2) and removed again just before it is let go.
//
// The protocol, for any program that takes part (an admin's script with
// flock(1) on DIR/.cache-lock, say): open or make the file, take flock's
// exclusive lock, and check that the name still names the file locked,
// else start again; remove the name just before letting go. So a run that
// waited on a file another run removed finds that out and takes the new
// one, and no folder keeps a file once nothing holds it.
#ifndef DIRBAKE_IO_FOLDER_LOCK_H
#define DIRBAKE_IO_FOLDER_LOCK_H

#include <string>

#include "io/folder_handle.h"
#include "io/temporary_files.h"

namespace dirbake {

constexpr const char* lock_file_name = ".cache-lock";

enum class lock_outcome : unsigned char {
  taken,
  // Another run holds the folder; nothing was waited for.
  held,
  // What stands at the lock file's name is not a lock file this run may
  // take part in: the folder is left alone, for the reason given.
  refused,
};

struct lock_settings {
  // Wait while another run holds the folder, rather than say so at once.
  bool wait = false;
  // In someone else's folder, the owner and group the lock file is given,
  // so that the folder's owner may take part in it; -1 keeps it as made.
  long owner = -1;
  long group = -1;
  // Where what stands at the name is refused, lock the folder itself
  // instead, as runs before the lock file did: for one's own folder named,
  // where everything is as it always was.
  bool folder_itself_where_refused = false;
};

class folder_lock {
 public:
  // `folder` must stay open while the lock is held.
  folder_lock(const folder_handle& folder, const lock_settings& settings);
  // Lets go of the lock where it is held.
  ~folder_lock();
  folder_lock(const folder_lock&) = delete;
  folder_lock& operator=(const folder_lock&) = delete;

  lock_outcome take();
  bool is_held() const { return held_; }
  // With `refused`: what stands there, as in ".cache-lock is a link".
  const std::string& refusal() const { return refusal_; }
  // Removes the lock file, where this run made or took it, and lets go.
  void release();

 private:
  lock_outcome lock_folder_itself();

  const folder_handle& folder_;
  lock_settings settings_;
  descriptor file_;
  // The folder opened once more, where it is locked itself.
  folder_handle itself_;
  noted_file noted_;
  std::string refusal_;
  bool held_ = false;
};

}  // namespace dirbake

#endif  // DIRBAKE_IO_FOLDER_LOCK_H
