// The watch of a site, in three rooms: the loop that waits for changes and
// handles them (watch_loop.cpp), the taking-in of the folders it watches
// and their letting go (watch_intake.cpp), and the folders it looks at
// because the system does not watch them for it (watch_looks.cpp).
#ifndef DIRBAKE_SITE_WATCH_SITE_WATCH_H
#define DIRBAKE_SITE_WATCH_SITE_WATCH_H

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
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
#include "site/watch/watch_allowance.h"
#include "site/watch/watch_loop.h"
#include "site/watch/watch_polling.h"
#include "site/watch/watched_tree.h"

namespace dirbake {

// Where a folder belongs in the tree: the entry `name` of `parent`, or a
// named folder where there is no parent.
struct tree_place {
  std::optional<folder_identity> parent;
  std::string name;
  std::size_t top = 0;
};

// A folder to be taken in: the entry `name` of `parent`, a folder known.
struct expected_folder {
  folder_identity parent;
  std::string name;
};

// One watch over the folders a run was given, from start to end.
class site_watch {
 public:
  site_watch(const site_request& request, const watch_settings& settings);

  int run();

 private:
  using clock = quiet_schedule::clock;

  // How the watch is told of changes, and how many folders the system
  // watches for it.
  void choose_how_to_watch();
  void fall_back_to_polling(const std::string& reason);
  std::size_t watches_held() const { return tree_.watch_count() + ending_.size(); }
  void watch(watched_folder& folder, const folder_handle& opened);
  void say_some_are_looked_at(const std::string& reason);
  void end_watches_let_go(clock::time_point deadline);
  void take_back_watches(clock::time_point deadline);
  bool may_take_back_watches() const;

  // Taking in folders, and letting them go.
  void take_named_folders();
  void expect_folder(const folder_identity& parent, const std::string& name);
  bool has_folders_expected() const { return !below_.empty() || !expected_.empty(); }
  void take_expected_folders(const std::optional<clock::time_point>& deadline);
  void take_expected(const expected_folder& expected);
  bool take_folder(const folder_handle& folder, const tree_place& where, bool initial);
  void take_new_folder(const folder_handle& folder, const tree_place& where, bool initial);
  void drop(const folder_identity& identity);
  // With --users: the users' folders that came and went since the last
  // look, taken in as named folders and let go of.
  void take_users(user_folder_changes changes, bool initial);
  void look_at_users_if_due();

  // Looking at the folders the system does not watch.
  void look_at_folders_due(clock::time_point now);
  void begin_round(clock::time_point now);
  clock::time_point next_look() const;
  void look_at(const folder_identity& identity, folder_opener& opener, bool every_time);
  void list_again(watched_folder& folder, const folder_handle& opened, long long modified,
                  bool every_time);
  void look_again();
  void look_again_at_some(clock::time_point deadline);

  // The loop, and what it does with each change.
  int keep_watching();
  std::optional<clock::time_point> next_work(clock::time_point now) const;
  bool has_paced_work() const;
  void do_paced_work();
  void handle(const folder_change& change);
  void compile_due();
  bool menu_changed_again(watched_folder& folder, folder_opener& opener);
  void compile(const std::vector<folder_identity>& folders, folder_opener& opener);
  // Folders another run held, tried again apart from the schedule.
  void put_off(std::vector<put_off_job> jobs);
  void compile_held_due();
  std::optional<clock::time_point> next_held() const;
  int nothing_left() const;

  const site_request& request_;
  const watch_settings settings_;
  job_work work_;
  change_notifier notifier_;
  // Every folder is looked at, as the system tells of no change.
  bool polling_ = false;
  std::chrono::milliseconds interval_ = usual_polling_interval;
  watch_allowance allowance_;
  // The system refused the last watch asked for, as its limit was reached:
  // no more is asked for until the watch lets one go, or a round begins.
  bool system_full_ = false;
  bool said_some_are_looked_at_ = false;
  watched_tree tree_;
  quiet_schedule schedule_;

  // Folders that came into the tree, taken in a few at a time: each one
  // expected, with all below it, before the next.
  bool taking_initial_ = false;
  std::deque<expected_folder> expected_;
  std::set<std::pair<folder_identity, std::string>> expected_names_;
  // Below the one under way, last first.
  std::vector<expected_folder> below_;
  folder_opener intake_opener_;

  // Every folder looked at again, as when the system lost track of
  // changes: a stretch at a time, in walk order, so that losing track again
  // and again costs no more than once.
  std::vector<folder_identity> looking_again_;
  std::size_t looking_again_next_ = 0;
  folder_opener looking_again_opener_;

  // Watches of folders let go, ended a few at a time.
  std::set<int> ending_;
  bool take_back_pending_ = false;
  // Where the last batch offered watches ended.
  std::optional<folder_identity> take_back_after_;

  // Taking in and letting go come in stretches, with rests between them.
  clock::time_point paced_work_from_;

  // The round of looks under way: the folders not watched, in walk order,
  // a share of them at each of its ticks.
  std::vector<folder_identity> round_folders_;
  unsigned long long round_folders_made_at_ = 0;
  bool round_folders_made_ = false;
  std::size_t round_next_ = 0;
  clock::time_point round_start_;
  clock::duration round_length_{};
  std::size_t round_ticks_ = 0;
  std::size_t round_tick_ = 0;
  clock::duration round_cost_{};
  clock::duration last_round_cost_{};
  clock::time_point next_round_;

  // With --users: the users' folders, looked at every second or so.
  std::optional<user_folder_lookout> users_;
  clock::time_point next_users_look_;

  // Folders another run held when they were to be compiled, each with when
  // it is tried again, apart from the schedule, so that no wait for a
  // quiet moment waits for them; and those said to be held, once each.
  std::map<folder_identity, clock::time_point> held_;
  std::set<folder_identity> said_held_;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_WATCH_SITE_WATCH_H
