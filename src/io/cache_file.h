// The cache as a file a Gopher server may read at any moment: a run writes
// the new cache beside it and puts it in place only once it is complete, so
// that a reader sees the old menu or the new one, never part of one.
#ifndef DIRBAKE_IO_CACHE_FILE_H
#define DIRBAKE_IO_CACHE_FILE_H

#include <cstdio>
#include <string>

namespace dirbake {

// One run's cache. Where renaming a new file over "cache" would change what
// the user set up (a symbolic link, a file that is not a plain one, one with
// further hard links or of another owner, or a folder that takes no new
// file), it is written in place, as it always was.
class cache_file {
 public:
  // `folder` is where the cache lies, with its separator, or empty for the
  // current folder.
  explicit cache_file(std::string folder);
  // An opened cache that was neither committed nor abandoned is abandoned.
  ~cache_file();
  cache_file(const cache_file&) = delete;
  cache_file& operator=(const cache_file&) = delete;

  // Opens the way to write the cache; false, leaving everything as it was,
  // when it cannot be written: a folder stands there, or a file this user
  // may not write.
  bool open();
  // Where the cache's bytes go; unbuffered, as the writer collects large
  // blocks itself.
  std::FILE* stream() const { return stream_; }
  // After a complete run: closes the cache and puts it in place. Returns
  // false when that failed; the cache must then be abandoned.
  bool commit();
  // After any failure: the new bytes are gone, and so is "cache", or where
  // it cannot be deleted it is emptied, never left in part.
  void abandon();

 private:
  bool open_somehow();
  bool open_beside(unsigned mode, long group);
  bool open_in_place();
  void discard_temporary();

  std::string path_;
  std::string folder_;
  // Empty when the cache is written in place.
  std::string temporary_path_;
  std::FILE* stream_ = nullptr;
  bool opened_ = false;
  bool settled_ = false;
};

// Makes an interrupted run take its temporary file with it; called once,
// before any cache is opened.
void remove_temporary_files_on_signals();

}  // namespace dirbake

#endif  // DIRBAKE_IO_CACHE_FILE_H
