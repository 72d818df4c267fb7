// The watch of a site, in two rooms: the loop that waits for changes and
// handles them (watch_loop.cpp), and the taking-in of the folders it watches
// and their letting go (watch_intake.cpp).
#ifndef DIRBAKE_SITE_WATCH_SITE_WATCH_H
#define DIRBAKE_SITE_WATCH_SITE_WATCH_H

#include <chrono>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "io/change_notifier.h"
#include "io/folder_handle.h"
#include "io/folder_identity.h"
#include "site/run/parallel_walk.h"
#include "site/run/site_run.h"
#include "site/watch/quiet_schedule.h"
#include "site/watch/user_folder_lookout.h"
#include "site/watch/watch_polling.h"
#include "site/watch/watched_tree.h"

namespace dirbake {

// Where a folder belongs in the tree: the entry `name` of `parent`, or a
// named folder where there is no parent.
struct tree_place {
  std::optional<folder_identity> parent;
  std::string name;
  std::size_t top = 0;
  std::string path;
};

// One watch over the folders a run was given, from start to end.
class site_watch {
 public:
  explicit site_watch(const site_request& request);

  int run();

 private:
  using clock = quiet_schedule::clock;

  // How the watch is told of changes, and how it waits for them.
  void choose_how_to_watch();
  void fall_back_to_polling(const std::string& reason);
  // Taking in folders, and letting them go.
  void take_named_folders();
  void take_walk(folder_handle start, const tree_place& start_place, bool initial,
                 std::set<folder_identity>* seen);
  bool take_folder(const folder_handle& folder, const tree_place& where, bool initial,
                   std::set<folder_identity>* seen);
  void take_new_folder(const folder_handle& folder, const tree_place& where, bool initial);
  void watch(watched_folder& folder, const folder_handle& opened);
  void take_subfolder(const folder_identity& parent, const std::string& name, bool initial);
  void take_folders_listed_late(bool initial);
  void drop(const folder_identity& identity);
  // With --users: the users' folders that came and went since the last
  // look, taken in as named folders and let go of.
  void take_users(user_folder_changes changes, bool initial);
  void look_at_users_if_due();
  std::optional<clock::duration> wait_for_users() const;

  // The loop, and what it does with each change.
  int wait_for_changes();
  void handle(const folder_change& change);
  int look_every_interval();
  void compile_once_settled();
  bool menu_changed_again(const folder_identity& identity);
  void look_again();
  void drop_unseen(const std::set<folder_identity>& seen);

  void compile(std::vector<folder_identity> folders);
  int nothing_left() const;

  const site_request& request_;
  job_work work_;
  change_notifier notifier_;
  bool polling_ = false;
  std::chrono::milliseconds interval_ = usual_polling_interval;
  watched_tree tree_;
  quiet_schedule schedule_;
  // Folders taken in since the last look, with their subfolders as listed
  // once their watch was on: a walk lists a folder before it is watched,
  // and a subfolder made in between would be missed.
  std::vector<std::pair<folder_identity, std::vector<std::string>>> listed_after_watch_;
  std::optional<user_folder_lookout> users_;
  clock::time_point next_users_look_;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_WATCH_SITE_WATCH_H
