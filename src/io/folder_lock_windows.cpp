// The folder lock on Windows: the lock file opened or made by its path and
// locked with LockFileEx. Windows removes no file that another has open,
// so a run that waits on the file keeps its name, and the file is removed
// by the last run to let go of it.
#include <io.h>
#include <windows.h>

#include "io/folder_lock.h"

namespace dirbake {

folder_lock::folder_lock(const folder_handle& folder, const lock_settings& settings)
    : folder_(folder), settings_(settings) {}

folder_lock::~folder_lock() {
  release();
}

lock_outcome folder_lock::take() {
  if (held_) {
    return lock_outcome::taken;
  }
  open_options options;
  options.create = true;
  options.mode = 0600;
  file_ = folder_.open_file(lock_file_name, file_access::read_and_write, options);
  // A folder that takes no new file is not locked.
  if (file_.is_open()) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(file_.number()));
    OVERLAPPED place = {};
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (settings_.wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (LockFileEx(handle, flags, 0, 1, 0, &place) == 0) {
      const DWORD error = GetLastError();
      file_.reset();
      if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
        return lock_outcome::held;
      }
    }
  }
  held_ = true;
  return lock_outcome::taken;
}

lock_outcome folder_lock::lock_folder_itself() {
  held_ = true;
  return lock_outcome::taken;
}

// Closing lets go of the lock; the name is removed after, where no other
// run has the file open.
void folder_lock::release() {
  if (!held_) {
    return;
  }
  if (file_.is_open()) {
    file_.reset();
    folder_.remove(lock_file_name);
  }
  held_ = false;
}

}  // namespace dirbake
