// The temporary files a run has made and not yet put in place, noted where
// a signal that ends the run finds them: whatever ends it, and whichever
// thread made them, none is left behind.
#ifndef DIRBAKE_IO_TEMPORARY_FILES_H
#define DIRBAKE_IO_TEMPORARY_FILES_H

#include <string>

#if !defined(_WIN32)
#include <signal.h>
#endif

#include "io/folder_handle.h"

namespace dirbake {

// What SIGINT and SIGTERM do once the files are removed: end the program as
// the signal would, or end it with status 0, as a watching service is
// stopped.
enum class termination { by_signal, with_success };

// Called once, before any temporary file is made. Every signal whose
// default ends the program removes the files first; SIGPIPE and SIGXFSZ
// are ignored, so that a closed pipe or a file size limit make a write
// fail instead. A signal that was ignored when the program started, as
// under nohup, stays ignored.
void remove_temporary_files_on_signals(termination how = termination::by_signal);

// A step that outlives the run, such as a new file renamed into place or a
// cache made by its own name: none starts once a signal began ending the
// run, on any thread, and a signal that comes while one is under way waits
// for it before it removes the files, so that what a reader finds is either
// the old state or the step's whole result. Held on the stack around the
// step; the step is taken only where `allowed()`.
class lasting_step {
 public:
  lasting_step();
  ~lasting_step();
  lasting_step(const lasting_step&) = delete;
  lasting_step& operator=(const lasting_step&) = delete;

  bool allowed() const { return allowed_; }

 private:
  bool allowed_ = false;
#if !defined(_WIN32)
  // The signal mask before, restored at the end.
  sigset_t mask_before_;
#endif
};

// Whether a signal has begun ending the run.
bool run_is_ending();

// No signal is taken on this thread while it is held: what is made or
// removed meanwhile is noted, or forgotten, before a handler can look.
// Held only around calls that do not wait.
class signals_held_back {
 public:
  signals_held_back();
  ~signals_held_back();
  signals_held_back(const signals_held_back&) = delete;
  signals_held_back& operator=(const signals_held_back&) = delete;

#if !defined(_WIN32)
 private:
  sigset_t mask_before_;
#endif
};

// A file of a name of its own that this run holds for a while, such as a
// folder's lock file: removed by a signal that ends the run while it is
// noted. Noted and forgotten with the signals held back, so that the note
// and the file's being this run's never part.
class noted_file {
 public:
  noted_file() = default;
  ~noted_file();
  noted_file(const noted_file&) = delete;
  noted_file& operator=(const noted_file&) = delete;

  // Notes `name` in `folder`, which must stay open meanwhile; false where
  // no more files can be noted, or the run is ending, and then a signal
  // leaves the file alone. A lock file is noted with the descriptor it is
  // locked through, open until it is forgotten: a signal removes it only
  // where that descriptor holds its lock, or takes it, and the name still
  // names it, so that it may be noted before the lock is taken.
  bool note(const signals_held_back& held, const folder_handle& folder, const std::string& name,
            int lock_descriptor = -1);
  // For a file this run is about to make: a signal that comes before it is
  // made or given up waits for that, so that no file is made unnoted. False
  // as for note(); made() notes the file once it is made, forget() gives it
  // up.
  bool reserve(const signals_held_back& held, const folder_handle& folder, const std::string& name);
  void made(const signals_held_back& held, int lock_descriptor = -1);
  void forget(const signals_held_back& held);
  bool is_noted() const { return slot_ >= 0; }

 private:
  int slot_ = -1;
};

// A new file in `folder`, named `prefix` and six random letters and
// digits, open for writing (or, as asked, for reading too) and readable by
// its owner alone. It is removed when it goes, unless it was put in place.
class temporary_file {
 public:
  temporary_file(const folder_handle& folder, const std::string& prefix,
                 file_access access = file_access::write);
  ~temporary_file();
  temporary_file(const temporary_file&) = delete;
  temporary_file& operator=(const temporary_file&) = delete;

  bool is_open() const { return file_.is_open(); }
  // Why it could not be made.
  int error() const { return error_; }
  descriptor& file() { return file_; }
  const std::string& name() const { return name_; }
  // Renames the file to `name` in its folder; once that is done there is
  // nothing left to remove. The file must be closed first where the system
  // renames no open file.
  bool put_in_place(const std::string& name);
  // Closes and removes the file.
  void discard();

 private:
  bool make(const std::string& prefix);
  void forget();

  const folder_handle& folder_;
  file_access access_;
  descriptor file_;
  std::string name_;
  int error_ = 0;
  int slot_ = -1;
};

}  // namespace dirbake

#endif  // DIRBAKE_IO_TEMPORARY_FILES_H
