#include "site/run/parallel_walk.h"

#include <new>
#include <system_error>
#include <utility>

namespace dirbake {

namespace {

// A walk shares only once it has done this many folders since it began or
// last gave a piece away: a small site is walked by the caller alone, and
// no thread starts for a piece too small to pay for it.
constexpr std::size_t folders_before_sharing = 16;
// A folder whose cache was written counts as this many: it costs about as
// much as a dozen unchanged ones, and where every cache changes the threads
// would come too slowly. Counted, not timed, so that a slow machine shares
// no sooner than a fast one.
constexpr std::size_t folders_a_written_cache_counts = 3;
// Reports a walk holds while the walks before it are still under way: past
// this, it waits, helping with those before it, so that the memory stays
// the same however large the site.
constexpr std::size_t most_bytes_held = 1 << 20;
// Folders queued for each thread, each holding its folder open.
constexpr std::size_t tasks_per_thread = 4;
// The room between two stretches of the order, halved by each one put
// between them.
constexpr std::uint64_t label_room = std::uint64_t{1} << 32;

}  // namespace

// A report on its way to be printed, with the job to try again where
// another run held the folder.
struct parallel_walk::pending {
  job_report report;
  std::optional<put_off_job> held;
  // Made for a folder added, which counts among those under way until it
  // is printed.
  bool added = false;
};

// A stretch of the order of the reports: one folder added, one report, or
// the part of a walk one thread does. The stretches before the front are
// printed; the front's reports are printed as they come; those after it
// wait here until it is their turn.
struct parallel_walk::stretch {
  std::vector<pending> reports;
  std::uint64_t label = 0;
  stretch* next = nullptr;
  bool done = false;
  bool front = false;
  // The same as `front`, for its own walk to read without the lock.
  std::atomic<bool> at_front{false};
};

// Work waiting for a thread: a folder added, or a piece a walk gave away,
// with the stretch its reports go to.
struct parallel_walk::task {
  stretch* place = nullptr;
  std::optional<folder_job> job;
  std::optional<walk_piece> piece;
  const tree_work* work = nullptr;
};

// A walk under way on one thread, with the reports it made that are not
// handed over yet.
struct parallel_walk::walking {
  walking(stretch& where, const tree_work& doing) : place(where), work(doing) {}

  stretch& place;
  const tree_work& work;
  std::vector<pending> held;
  std::size_t held_bytes = 0;
  std::uint64_t visits = 0;
  std::size_t since_shared = 0;
};

parallel_walk::parallel_walk(unsigned jobs, job_work work, report_printer print)
    : jobs_(jobs == 0 ? 1 : jobs), work_(std::move(work)), print_(std::move(print)) {}

parallel_walk::~parallel_walk() {
  finish();
}

// Labels run up the order; a new stretch at the end goes after all.
parallel_walk::stretch* parallel_walk::append_stretch(std::unique_lock<std::mutex>&) {
  stretches_.emplace_back();
  stretch* added = &stretches_.back();
  added->label = last_ == nullptr ? label_room : last_->label + label_room;
  if (last_ != nullptr) {
    last_->next = added;
  }
  last_ = added;
  if (front_ == nullptr) {
    front_ = added;
    added->front = true;
    added->at_front.store(true);
  }
  return added;
}

// Called with the lock held.
parallel_walk::stretch* parallel_walk::insert_after(stretch& earlier) {
  if (earlier.next != nullptr && earlier.next->label - earlier.label < 2) {
    relabel();
  }
  stretches_.emplace_back();
  stretch* added = &stretches_.back();
  added->label = earlier.next == nullptr
                     ? earlier.label + label_room
                     : earlier.label + (earlier.next->label - earlier.label) / 2;
  added->next = earlier.next;
  earlier.next = added;
  if (last_ == &earlier) {
    last_ = added;
  }
  return added;
}

// The labels spread evenly again, from the first stretch of all.
void parallel_walk::relabel() {
  std::uint64_t label = label_room;
  for (stretch* each = &stretches_.front(); each != nullptr; each = each->next) {
    each->label = label;
    label += label_room;
  }
}

bool parallel_walk::comes_before(const visit_place& first, const visit_place& second) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto* a = static_cast<const stretch*>(first.stretch);
  const auto* b = static_cast<const stretch*>(second.stretch);
  if (a != b) {
    return a->label < b->label;
  }
  return first.number < second.number;
}

// Each thread holds a stack, and a heap of its own once it compiles: one is
// started only when there is work that no free thread can take, so that a
// run of one folder starts none, however many processors.
bool parallel_walk::start_thread() {
  try {
    threads_.emplace_back(&parallel_walk::work_on_tasks, this);
    return true;
  } catch (const std::system_error&) {
    // Out of threads: those that started do the work.
  } catch (const std::bad_alloc&) {
  }
  return false;
}

// Called with the lock held.
void parallel_walk::note_demand() {
  wanted_.store(jobs_ > 1 && tasks_.empty() && (idle_ > 0 || threads_.size() + 1 < jobs_),
                std::memory_order_relaxed);
}

// Few folders are under way at once, each holding its folder open or its
// report unprinted: past that, the caller works on those queued first, or
// waits for the printing.
void parallel_walk::add(folder_job job) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (jobs_ > 1 && added_unprinted_ >= tasks_per_thread * jobs_) {
    if (!run_a_task(lock)) {
      wait_for_a_change(lock);
    }
  }
  stretch* place = append_stretch(lock);
  ++added_unprinted_;
  if (jobs_ == 1) {
    lock.unlock();
    std::vector<pending> reports;
    reports.push_back(work_on(job));
    lock.lock();
    complete(*place, std::move(reports), lock);
    return;
  }
  task added;
  added.place = place;
  added.job.emplace(std::move(job));
  queue(std::move(added));
  print_while_free(lock);
}

// Called with the lock held: one free thread is woken for the task, or one
// started where none is free, and those that wait for a change and take
// tasks meanwhile are told. Waking every free thread for each task would
// cost more than a small folder's work.
void parallel_walk::queue(task queued) {
  tasks_.push_back(std::move(queued));
  if (idle_threads_ > 0) {
    task_ready_.notify_one();
  } else if (threads_.size() + 1 < jobs_ && !start_thread()) {
    jobs_ = static_cast<unsigned>(threads_.size() + 1);
  }
  if (waiting_for_a_change_ > 0) {
    changed_.notify_all();
  }
  note_demand();
}

// Called with the lock held, by one that takes tasks while it waits.
void parallel_walk::wait_for_a_change(std::unique_lock<std::mutex>& lock) {
  ++waiting_for_a_change_;
  changed_.wait(lock);
  --waiting_for_a_change_;
}

// A job put off is kept with its folder closed, so that any number of
// them holds no descriptor.
parallel_walk::pending parallel_walk::work_on(folder_job& job) {
  pending done;
  done.added = true;
  done.report = work_(job);
  if (done.report.put_off) {
    const folder_identity folder = identity_of(job.folder);
    job.folder = folder_handle();
    done.held = put_off_job{std::move(job), folder};
  }
  return done;
}

void parallel_walk::add_report(job_report report) {
  std::unique_lock<std::mutex> lock(mutex_);
  stretch* place = append_stretch(lock);
  std::vector<pending> reports(1);
  reports.front().report = std::move(report);
  complete(*place, std::move(reports), lock);
}

void parallel_walk::add_tree(folder_handle top, const std::string& path, const tree_work& work) {
  std::unique_lock<std::mutex> lock(mutex_);
  stretch* place = append_stretch(lock);
  note_demand();
  lock.unlock();
  walking walker{*place, work};
  walk(walker, &top, &path, nullptr);
}

// The visits are handed to `work` in the walk's order, each numbered within
// the walker's stretch. The walk is of a whole tree from `top`, or of a
// piece another walk gave away.
void parallel_walk::walk(walking& walker, folder_handle* top, const std::string* path,
                         walk_piece* piece) {
  const folder_visitor visit = [this, &walker](const walked_folder& found) {
    std::optional<job_report> report = walker.work(found, {&walker.place, walker.visits++});
    walker.since_shared += report && report->cache_written ? folders_a_written_cache_counts : 1;
    if (!report) {
      return;
    }
    pending made;
    made.report = std::move(*report);
    if (made.report.put_off) {
      made.held =
          put_off_job{folder_job{folder_handle(), found.path, true}, identity_of(found.folder)};
    }
    keep(walker, std::move(made));
  };
  folder_walk walk = piece != nullptr ? folder_walk(std::move(*piece), visit)
                                      : folder_walk(std::move(*top), *path, visit);
  walk.run([this, &walker, &walk] { maybe_split(walker, walk); });
  std::unique_lock<std::mutex> lock(mutex_);
  complete(walker.place, std::move(walker.held), lock);
}

// A report of the front is handed over at once where it says something;
// others are held by the walk until their stretch is the front.
// A report that prints nothing and passed is not kept at all.
void parallel_walk::keep(walking& walker, pending report) {
  const bool says_something = !report.report.lines.empty() || report.held;
  if (!says_something && report.report.passed) {
    return;
  }
  walker.held_bytes += report.report.lines.size() + sizeof(pending);
  walker.held.push_back(std::move(report));
  if (says_something && walker.place.at_front.load(std::memory_order_acquire)) {
    std::unique_lock<std::mutex> lock(mutex_);
    hand_over(walker, lock);
    print_while_free(lock);
    return;
  }
  if (walker.held_bytes > most_bytes_held) {
    std::unique_lock<std::mutex> lock(mutex_);
    hand_over(walker, lock);
    wait_until_front(walker.place, lock);
    print_while_free(lock);
  }
}

void parallel_walk::hand_over(walking& walker, std::unique_lock<std::mutex>&) {
  std::vector<pending>& into = walker.place.front ? print_queue_ : walker.place.reports;
  for (pending& each : walker.held) {
    into.push_back(std::move(each));
  }
  walker.held.clear();
  walker.held_bytes = 0;
}

// The stretch is done; where it was the front, the front moves on past
// every stretch done, and the reports of the one it stops at go out.
void parallel_walk::complete(stretch& done, std::vector<pending> reports,
                             std::unique_lock<std::mutex>& lock) {
  std::vector<pending>& into = done.front ? print_queue_ : done.reports;
  for (pending& each : reports) {
    into.push_back(std::move(each));
  }
  done.done = true;
  bool moved = false;
  while (front_ != nullptr && front_->done) {
    front_ = front_->next;
    moved = true;
    if (front_ != nullptr) {
      front_->front = true;
      front_->at_front.store(true, std::memory_order_release);
      for (pending& each : front_->reports) {
        print_queue_.push_back(std::move(each));
      }
      front_->reports.clear();
    }
  }
  if (moved) {
    changed_.notify_all();
  }
  print_while_free(lock);
}

// A walk shares only where a thread would take the piece at once, and
// starts that thread where none is free.
void parallel_walk::maybe_split(walking& walker, folder_walk& walk) {
  if (walker.since_shared < folders_before_sharing || !wanted_.load(std::memory_order_relaxed)) {
    return;
  }
  walk_piece piece;
  if (!walk.give_away(piece)) {
    return;
  }
  walker.since_shared = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  task given;
  given.place = insert_after(walker.place);
  given.piece.emplace(std::move(piece));
  given.work = &walker.work;
  queue(std::move(given));
}

// While it waits, it does the tasks that come before its own stretch,
// which may be what it waits for.
void parallel_walk::wait_until_front(stretch& place, std::unique_lock<std::mutex>& lock) {
  while (!place.front) {
    task taken;
    if (take_task(taken, &place)) {
      lock.unlock();
      run_task(taken);
      lock.lock();
      continue;
    }
    wait_for_a_change(lock);
  }
}

// The task first in the order, where there is one before `before` (or any,
// for none). Called with the lock held.
bool parallel_walk::take_task(task& taken, const stretch* before) {
  auto first = tasks_.end();
  for (auto each = tasks_.begin(); each != tasks_.end(); ++each) {
    if (first == tasks_.end() || each->place->label < first->place->label) {
      first = each;
    }
  }
  if (first == tasks_.end() || (before != nullptr && first->place->label >= before->label)) {
    return false;
  }
  taken = std::move(*first);
  tasks_.erase(first);
  note_demand();
  return true;
}

void parallel_walk::run_task(task& taken) {
  if (taken.job) {
    std::vector<pending> reports;
    reports.push_back(work_on(*taken.job));
    // The folder is let go before the report waits to be printed.
    taken.job.reset();
    std::unique_lock<std::mutex> lock(mutex_);
    complete(*taken.place, std::move(reports), lock);
    return;
  }
  walking walker{*taken.place, *taken.work};
  walk(walker, nullptr, nullptr, &*taken.piece);
}

// Printing is done by one thread at a time, with the lock let go, in the
// order the reports were queued: a thread that queues reports while another
// prints leaves them to it.
void parallel_walk::print_while_free(std::unique_lock<std::mutex>& lock) {
  if (printing_) {
    return;
  }
  printing_ = true;
  std::vector<pending> batch;
  while (!print_queue_.empty()) {
    batch.swap(print_queue_);
    lock.unlock();
    for (pending& ready : batch) {
      print_one(ready);
    }
    batch.clear();
    lock.lock();
  }
  printing_ = false;
  changed_.notify_all();
}

// A folder added counts as under way until its report is out, however
// slow the console: the count is let go of only after the printing.
void parallel_walk::print_one(pending& ready) {
  const job_report& report = ready.report;
  const bool taken_over = report.claim != nullptr && report.claim->load() != report.visit;
  if (!taken_over && ready.held) {
    put_off_.push_back(std::move(*ready.held));
  } else if (!taken_over) {
    all_passed_ &= report.passed;
    print_(report);
  }
  if (ready.added) {
    added_unprinted_.fetch_sub(1);
  }
}

// Runs the first queued task, if there is one, with the lock let go.
bool parallel_walk::run_a_task(std::unique_lock<std::mutex>& lock) {
  task taken;
  if (!take_task(taken, nullptr)) {
    return false;
  }
  lock.unlock();
  run_task(taken);
  lock.lock();
  return true;
}

void parallel_walk::work_on_tasks() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (run_a_task(lock)) {
      continue;
    }
    if (closing_) {
      return;
    }
    ++idle_;
    ++idle_threads_;
    note_demand();
    task_ready_.wait(lock);
    --idle_threads_;
    --idle_;
    note_demand();
  }
}

// The caller does tasks too while it waits for the end.
bool parallel_walk::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (run_a_task(lock)) {
      continue;
    }
    if (front_ == nullptr && !printing_ && print_queue_.empty()) {
      break;
    }
    print_while_free(lock);
    if (front_ == nullptr && print_queue_.empty()) {
      break;
    }
    ++idle_;
    note_demand();
    wait_for_a_change(lock);
    --idle_;
    note_demand();
  }
  closing_ = true;
  changed_.notify_all();
  task_ready_.notify_all();
  lock.unlock();
  for (std::thread& thread : threads_) {
    thread.join();
  }
  threads_.clear();
  lock.lock();
  closing_ = false;
  return all_passed_;
}

std::vector<put_off_job> parallel_walk::take_put_off() {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<put_off_job> jobs = std::move(put_off_);
  put_off_.clear();
  return jobs;
}

}  // namespace dirbake
