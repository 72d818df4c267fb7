// The folder lock on systems with flock(2): the lock file made without
// following a link, or the one there judged on what was opened, locked,
// and known again by its name before it counts as held.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io/descent.h"
#include "io/folder_lock.h"

namespace dirbake {

namespace {

// A run that lets go removes the name, so that one that waited on that file
// finds another there, or none, and starts again: once or twice, unless
// runs keep coming, and past this many the folder counts as held.
constexpr int most_attempts = 100;

enum class locking : unsigned char { locked, held, no_locks };

locking lock_file(int number, bool wait) {
  for (;;) {
    if (flock(number, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) {
      return locking::locked;
    }
    if (errno == EWOULDBLOCK) {
      return locking::held;
    }
    // A file system without such locks, as NFS mounted with nolock, just
    // runs unlocked, as it always did.
    if (errno != EINTR) {
      return locking::no_locks;
    }
  }
}

// O_EXCL makes the file only where the name is free, so that a name that
// is taken, by a link above all, is neither followed nor opened here. Mode
// 0600: no one but its owner and root may open it, and so lock it.
descriptor make_lock_file(const folder_handle& folder, const lock_settings& settings) {
  descriptor made(openat(folder.system_descriptor(), lock_file_name,
                         O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (made.is_open() && settings.owner >= 0 &&
      static_cast<unsigned>(settings.owner) != running_user()) {
    // Where it cannot be given, as to root by a user in root's folder that
    // anyone may write, it stays this user's, which no other may open
    // either.
    change_owner(made, settings.owner, settings.group);
  }
  return made;
}

std::string refusal_of(const file_facts& found) {
  const std::string subject = lock_file_name;
  if (found.type == file_type::link) {
    return subject + " is a link";
  }
  if (found.type != file_type::regular) {
    return subject + " is not a regular file";
  }
  if (found.links != 1) {
    return subject + " has further hard links";
  }
  return subject + " is a file of another owner";
}

// The file there is taken only as a regular file with one name, of the
// folder's owner or of this user (made by another run of this user, or by
// root's, which gives it to the folder's owner right after), judged on
// what was opened: a link, a FIFO or another user's file is never opened
// for locking.
descriptor open_lock_file(const folder_handle& folder, std::string& refusal) {
  const unsigned folder_owner = folder.facts().owner;
  file_facts judged;
  descriptor file = open_judged_file(
      folder, lock_file_name, file_access::read, false, [&](const file_facts& opened) {
        judged = opened;
        return opened.links == 1 &&
               (opened.owner == folder_owner || opened.owner == running_user());
      });
  if (!file.is_open() && errno == file_changed_error) {
    refusal = refusal_of(judged.exists() ? judged : folder.look(lock_file_name));
    errno = file_changed_error;
  }
  return file;
}

bool still_named(const folder_handle& folder, const descriptor& file) {
  return folder.look(lock_file_name).same_file_as(facts_of(file));
}

}  // namespace

folder_lock::folder_lock(const folder_handle& folder, const lock_settings& settings)
    : folder_(folder), settings_(settings) {}

folder_lock::~folder_lock() {
  release();
}

// The file is noted for the signals from before it is made, or, where
// another run made it, before it is waited for; a signal removes it only
// through its lock (see noted_file). Once the run is ending, no file is
// made or waited for.
lock_outcome folder_lock::take() {
  if (held_) {
    return lock_outcome::taken;
  }
  for (int attempt = 0; attempt < most_attempts; ++attempt) {
    descriptor file;
    bool name_was_taken = false;
    {
      const signals_held_back held;
      if (!noted_.reserve(held, folder_, lock_file_name) && run_is_ending()) {
        return lock_outcome::held;
      }
      file = make_lock_file(folder_, settings_);
      name_was_taken = !file.is_open() && errno == EEXIST;
      if (!file.is_open()) {
        noted_.forget(held);
      } else {
        noted_.made(held, file.number());
        const locking got = lock_file(file.number(), false);
        if (got == locking::locked) {
          file_ = std::move(file);
          held_ = true;
          return lock_outcome::taken;
        }
        if (got == locking::no_locks) {
          folder_.remove(lock_file_name);
          noted_.forget(held);
          held_ = true;
          return lock_outcome::taken;
        }
        // Another run opened it first and holds it: it is waited for below.
      }
    }
    if (!file.is_open()) {
      file = open_lock_file(folder_, refusal_);
    }
    if (!file.is_open()) {
      if (errno == file_changed_error) {
        if (settings_.folder_itself_where_refused) {
          refusal_.clear();
          return lock_folder_itself();
        }
        return lock_outcome::refused;
      }
      // Gone since it was found there: made again, or found again.
      if (errno == ENOENT && name_was_taken) {
        continue;
      }
      // Another user's run made it, which this user may not open.
      if (errno == EACCES && name_was_taken) {
        return lock_outcome::held;
      }
      // The folder takes no new file, and holds no lock file.
      return lock_folder_itself();
    }
    {
      const signals_held_back held;
      if (!noted_.note(held, folder_, lock_file_name, file.number()) && run_is_ending()) {
        return lock_outcome::held;
      }
    }
    const locking got = lock_file(file.number(), settings_.wait);
    const bool locked_while_named = got == locking::locked && still_named(folder_, file);
    if (!locked_while_named) {
      const signals_held_back held;
      noted_.forget(held);
    }
    if (got == locking::held) {
      return lock_outcome::held;
    }
    if (got == locking::no_locks) {
      held_ = true;
      return lock_outcome::taken;
    }
    if (!locked_while_named) {
      continue;
    }
    file_ = std::move(file);
    held_ = true;
    return lock_outcome::taken;
  }
  return lock_outcome::held;
}

// Where no lock file can be made, the folder is locked through a
// descriptor of its own, so that letting go does not wait for the folder's
// handle to close.
lock_outcome folder_lock::lock_folder_itself() {
  itself_ = folder_.duplicate();
  if (itself_.is_open() && !itself_.lock(settings_.wait)) {
    itself_ = folder_handle();
    return lock_outcome::held;
  }
  held_ = true;
  return lock_outcome::taken;
}

// The name goes first, so that a run that waits on this file finds, once
// it has it, that it is not the lock file any more, and starts again.
void folder_lock::release() {
  if (!held_) {
    return;
  }
  if (file_.is_open()) {
    const signals_held_back held;
    folder_.remove(lock_file_name);
    noted_.forget(held);
  }
  file_.reset();
  itself_ = folder_handle();
  held_ = false;
}

}  // namespace dirbake
