// The folders of a run worked on by several threads at once, while the
// lines each one prints come out in the order the folders were found, so
// that logs and tests read the same whatever the number of threads.
#ifndef DIRBAKE_SITE_RUN_PARALLEL_WALK_H
#define DIRBAKE_SITE_RUN_PARALLEL_WALK_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "io/folder_handle.h"
#include "site/run/gophermap_setup.h"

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
};

struct job_report {
  std::string lines;
  bool passed = true;
  // Lines printed after `lines`, made only then: those that name a folder
  // whose path is held until then only as its parent's and its own name.
  std::function<std::string()> lines_when_printed = {};
};

using job_work = std::function<job_report(const folder_job& job)>;
using report_printer = std::function<void(const job_report& report)>;

class parallel_walk {
 public:
  // With one job, every folder is worked on as it is added, on the
  // caller's thread, as a run always did.
  parallel_walk(unsigned jobs, job_work work, report_printer print);
  ~parallel_walk();
  parallel_walk(const parallel_walk&) = delete;
  parallel_walk& operator=(const parallel_walk&) = delete;

  // Queues a folder; its report is printed after those of every folder
  // added before it. Waits while many are under way, so that few folders
  // are held open at once.
  void add(folder_job job);
  // A report that needs no work, printed in its place among the others.
  void add_report(job_report report);
  // Waits for every folder and prints what is left; returns whether every
  // report passed.
  bool finish();

 private:
  bool start_thread();
  void work_on_jobs();
  void print_ready(std::unique_lock<std::mutex>& lock);
  void wait_for_a_result(std::unique_lock<std::mutex>& lock);
  void take_result(std::size_t number, job_report report);

  unsigned jobs_;
  job_work work_;
  report_printer print_;
  bool all_passed_ = true;

  std::mutex mutex_;
  std::condition_variable job_waiting_;
  std::condition_variable result_ready_;
  std::deque<std::pair<std::size_t, folder_job>> queue_;
  std::map<std::size_t, job_report> results_;
  std::size_t next_number_ = 0;
  std::size_t next_to_print_ = 0;
  // Waking a thread costs more than a small folder's compile: only those
  // that wait are woken.
  unsigned idle_threads_ = 0;
  // Threads that took a folder and have not reported on it yet.
  std::size_t working_threads_ = 0;
  bool caller_waits_ = false;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_PARALLEL_WALK_H
