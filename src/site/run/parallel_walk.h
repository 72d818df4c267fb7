// The folders of a run worked on by several threads at once, the walk of a
// tree among them, while the lines each one prints come out in the order
// the folders were found, so that logs and tests read the same whatever the
// number of threads.
#ifndef DIRBAKE_SITE_RUN_PARALLEL_WALK_H
#define DIRBAKE_SITE_RUN_PARALLEL_WALK_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "io/folder_handle.h"
#include "io/folder_identity.h"
#include "site/run/gophermap_setup.h"
#include "site/run/tree_walk.h"
#include "site/trust/file_names.h"

namespace dirbake {

struct folder_job {
  folder_handle folder;
  std::string path;
  // Found by a walk below a folder named, rather than named itself.
  bool walked = false;
  // Nothing is to be printed where the cache was already right: the menu is
  // the one compiled before, and the job only makes sure of it.
  bool silent_if_unchanged = false;
  // The names from the top of its walk down to it, held only where a check
  // follows the links of the menus from that top, and only where the path
  // they make is short enough for a link to lead below it.
  std::optional<std::vector<std::string>> names_from_top = {};
  // What the walk's listing showed of the folder's gophermap and cache;
  // where there was no listing, the work looks itself.
  std::optional<gophermap_signs> signs = {};
  // What the walk's listing said of its menu and cache, where it listed it.
  std::optional<listed_files> files = std::nullopt;
};

struct job_report {
  std::string lines;
  bool passed = true;
  // Another run holds the folder: nothing is printed in its place, and the
  // job is handed back by take_put_off(), to be tried again.
  bool put_off = false;
  // The folder's cache was written, which costs a walk more than a folder
  // whose cache was already right.
  bool cache_written = false;
  // A report of a visit that a visit earlier in the order took over: it
  // stands only while `claim` still holds `visit`.
  const std::atomic<std::uint64_t>* claim = nullptr;
  std::uint64_t visit = 0;
  // Lines printed after `lines`, made only then: those that name a folder
  // whose path is held until then only as its parent's and its own name.
  std::function<std::string()> lines_when_printed = {};
};

// A job put off, as it was added, its folder closed so that any number of
// them holds no descriptor, and the folder it was, to open it again.
struct put_off_job {
  folder_job job;
  folder_identity folder;
};

// Where a visit of a walk stands in the order the reports are printed in.
struct visit_place {
  const void* stretch = nullptr;
  std::uint64_t number = 0;
};

using job_work = std::function<job_report(const folder_job& job)>;
// What a walk does with each folder it visits, on whichever thread walks
// there; none where there is nothing to print.
using tree_work =
    std::function<std::optional<job_report>(const walked_folder& found, const visit_place& place)>;
using report_printer = std::function<void(const job_report& report)>;

class parallel_walk {
 public:
  // With one job, every folder is worked on as it is added, on the
  // caller's thread, as a run always did. More threads are started only
  // as there is work for them, up to `jobs` with the caller's.
  parallel_walk(unsigned jobs, job_work work, report_printer print);
  ~parallel_walk();
  parallel_walk(const parallel_walk&) = delete;
  parallel_walk& operator=(const parallel_walk&) = delete;

  // Queues a folder; its report is printed after those of every folder
  // added before it. Works on one itself while many wait, so that few
  // folders are held open at once.
  void add(folder_job job);
  // A report that needs no work, printed in its place among the others.
  void add_report(job_report report);
  // Walks `top` and the folders below it, doing `work` with each, first on
  // the caller's thread, which hands later parts of the walk to other
  // threads as they are free; the reports come in the order of the walk,
  // after those of everything added before. `work` is kept until finish().
  void add_tree(folder_handle top, const std::string& path, const tree_work& work);
  // Waits for every folder and prints what is left; returns whether every
  // report passed.
  bool finish();
  // After finish(): the jobs put off, in the order they were added.
  std::vector<put_off_job> take_put_off();
  // Whether the visit at `first` comes before the one at `second` in the
  // order of the reports.
  bool comes_before(const visit_place& first, const visit_place& second);

 private:
  struct pending;
  struct stretch;
  struct task;
  struct walking;

  stretch* append_stretch(std::unique_lock<std::mutex>& lock);
  stretch* insert_after(stretch& earlier);
  void relabel();
  void walk(walking& walker, folder_handle* top, const std::string* path, walk_piece* piece);
  void keep(walking& walker, pending report);
  void queue(task queued);
  void wait_for_a_change(std::unique_lock<std::mutex>& lock);
  pending work_on(folder_job& job);
  void hand_over(walking& walker, std::unique_lock<std::mutex>& lock);
  void complete(stretch& done, std::vector<pending> reports, std::unique_lock<std::mutex>& lock);
  void maybe_split(walking& walker, folder_walk& walk);
  void wait_until_front(stretch& place, std::unique_lock<std::mutex>& lock);
  bool take_task(task& taken, const stretch* before);
  void run_task(task& taken);
  bool run_a_task(std::unique_lock<std::mutex>& lock);
  void print_while_free(std::unique_lock<std::mutex>& lock);
  void print_one(pending& ready);
  void note_demand();
  bool start_thread();
  void work_on_tasks();

  unsigned jobs_;
  job_work work_;
  report_printer print_;
  bool all_passed_ = true;

  std::mutex mutex_;
  // The front moved, or a report was printed: for the caller and the walks
  // that wait for their turn, which take tasks meanwhile.
  std::condition_variable changed_;
  unsigned waiting_for_a_change_ = 0;
  // A task was queued, or the run is closing: for the threads with nothing
  // to do, one woken for each task.
  std::condition_variable task_ready_;
  unsigned idle_threads_ = 0;
  // Every stretch of the order the run made, kept to the end, so that a
  // visit's place can be told at any time; the order runs through `next`.
  std::deque<stretch> stretches_;
  stretch* front_ = nullptr;
  stretch* last_ = nullptr;
  std::deque<task> tasks_;
  std::vector<pending> print_queue_;
  bool printing_ = false;
  std::vector<put_off_job> put_off_;
  // Folders added that are not printed yet.
  std::atomic<std::size_t> added_unprinted_{0};
  // Threads waiting for a task, the caller among them where it waits.
  unsigned idle_ = 0;
  // Whether a walk should give a piece away now: no task waits, and a
  // thread is free or may be started. Read by the walks between folders
  // without the lock.
  std::atomic<bool> wanted_{false};
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_PARALLEL_WALK_H
