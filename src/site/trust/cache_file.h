// The cache as a file a Gopher server may read at any moment, written the
// way the folder's trust rules plan: compared with the old cache first and
// left alone where its bytes stay the same; otherwise a new file made beside
// it and renamed into place once complete, or, where the user set it up so,
// the old file written in place, and that only once the new bytes are all
// there, held back meanwhile in a file of the written file's own folder.
#ifndef DIRBAKE_SITE_TRUST_CACHE_FILE_H
#define DIRBAKE_SITE_TRUST_CACHE_FILE_H

#include <memory>
#include <optional>
#include <string>

#include "io/file_streams.h"
#include "io/folder_handle.h"
#include "io/folder_lock.h"
#include "io/temporary_files.h"
#include "site/trust/cache_compare.h"
#include "site/trust/file_names.h"
#include "site/trust/trust_rules.h"

namespace dirbake {

// What a run stopped by an unrecognised key leaves of the cache. Every other
// failure leaves the old cache as it was, byte for byte: it is replaced only
// by a complete new one.
enum class failure_rule {
  // None, not even an earlier one: a run without arguments always did so.
  no_cache,
  // The last good one, as it was, so that a typo does not take a live menu
  // down.
  last_good_cache,
};

enum class failure_cause { unrecognised_key, other };

class cache_file : private departure_handler {
 public:
  // `lock` is the folder's, taken here once the cache must change, where it
  // is not held already, and held until it goes.
  cache_file(const folder_handle& folder, const folder_trust& trust, failure_rule rule,
             folder_lock& lock);
  // An opened cache that was neither committed nor abandoned is abandoned.
  ~cache_file() override;
  cache_file(const cache_file&) = delete;
  cache_file& operator=(const cache_file&) = delete;

  // Decides how the cache is written and opens what that needs; false,
  // leaving everything as it was, when it cannot be written. `listed`,
  // where given, is what a listing of the folder just said.
  bool open(const listed_files* listed = nullptr);
  // Before `open`: a file written in place that has nowhere to hold its
  // new bytes back gets them as they come, as on a second compile.
  void write_in_place_as_they_come() { as_they_come_ = true; }
  // Why the cache was left alone, where a user should be told more than
  // that it cannot be opened.
  const std::string& refusal() const { return refusal_; }
  // Where the new cache's bytes go.
  byte_sink& sink() { return *compare_; }
  // After a complete run: puts the new cache in place. Returns false when
  // that failed; the cache must then be abandoned.
  bool commit();
  // After any failure: the new bytes are gone. After an unrecognised key
  // the old cache is as the failure rule says; after any other failure it
  // stays as it was.
  void abandon(failure_cause cause = failure_cause::other);
  // Whether there was a cache, of any kind, before this run.
  bool existed() const { return entry_.exists(); }
  // After a commit: the cache's bytes were already the new ones.
  bool unchanged() const { return compare_ && compare_->unchanged(); }
  // After a failure: the cache had to change, and another run holds the
  // folder; nothing was written.
  bool held_by_another_run() const { return held_by_another_run_; }
  // After a failure: another run changed the cache after it was looked at
  // and before the lock was taken, so what was compared is not what is
  // there. The lock is held: a compile made again from the start is one
  // that no other run can change the cache under.
  bool changed_since_looked_at() const { return changed_since_looked_at_; }
  // After a compile that went well but could not commit: the file is
  // written in place, and its new bytes could be held back nowhere, so
  // none was written. A second compile, knowing now that the menu
  // compiles, writes them as they come.
  bool to_be_written_as_they_come() const { return to_be_written_as_they_come_; }

 private:
  bool take_lock();
  bool as_looked_at() const;
  byte_sink* depart(long long agreed) override;
  byte_sink* depart_or_throw(long long agreed);
  bool look_as_listed(const listed_files& listed);
  bool open_planned();
  bool open_to_replace();
  bool open_in_place();
  descriptor open_checked(const std::string& path, file_access access, bool follow_links,
                          const file_facts& expected) const;
  bool make_new_file();
  byte_sink* write_beside(long long agreed);
  byte_sink* write_in_place(long long agreed);
  const folder_handle* folder_of_written_file();
  bool make_spool();
  bool finish_in_place();
  bool settle_unchanged();
  void empty_cache();

  const folder_handle& folder_;
  folder_trust trust_;
  failure_rule rule_;
  folder_lock& lock_;
  cache_plan plan_;
  // "cache" as it was looked at, and what it leads to if it is a link.
  file_facts entry_;
  link_facts link_;
  // The old cache, to compare with.
  descriptor old_;
  // The file written in place, or the old cache where it may be written in
  // place if no new file can be made.
  descriptor in_place_;
  bool writing_in_place_ = false;
  bool in_place_is_regular_ = false;
  long long departed_at_ = 0;
  std::unique_ptr<temporary_file> new_file_;
  // The folder of the file written in place, where that is not the cache's
  // own, open while the spool lives in it.
  folder_handle spool_folder_;
  // The new bytes from where they depart, held back in the written file's
  // own folder until the run is complete, for a file written in place.
  std::unique_ptr<temporary_file> spool_;
  // The cache's folder took no new file: none is tried there again.
  bool no_new_file_here_ = false;
  bool as_they_come_ = false;
  bool to_be_written_as_they_come_ = false;
  std::optional<file_sink> rest_;
  std::optional<comparing_sink> compare_;
  std::string refusal_;
  bool opened_ = false;
  bool settled_ = false;
  bool held_by_another_run_ = false;
  bool changed_since_looked_at_ = false;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_TRUST_CACHE_FILE_H
