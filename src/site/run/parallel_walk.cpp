#include "site/run/parallel_walk.h"

#include <new>
#include <system_error>
#include <utility>

namespace dirbake {

namespace {

// Folders under way or printed late, each holding its folder open: a few
// for each thread keep every thread busy.
constexpr std::size_t under_way_per_thread = 4;

}  // namespace

parallel_walk::parallel_walk(unsigned jobs, job_work work, report_printer print)
    : jobs_(jobs == 0 ? 1 : jobs), work_(std::move(work)), print_(std::move(print)) {}

parallel_walk::~parallel_walk() {
  finish();
}

// Each thread holds a stack, and a heap of its own once it compiles: one is
// started only when a folder waits and no thread is free to take it, so
// that a run of one folder starts one thread, however many processors.
bool parallel_walk::start_thread() {
  try {
    threads_.emplace_back(&parallel_walk::work_on_jobs, this);
    return true;
  } catch (const std::system_error&) {
    // Out of threads: those that started do the work.
  } catch (const std::bad_alloc&) {
  }
  return false;
}

void parallel_walk::add(folder_job job) {
  if (jobs_ > 1 && threads_.empty()) {
    closing_ = false;
    if (!start_thread()) {
      jobs_ = 1;
    }
  }
  if (jobs_ == 1) {
    job_report report = work_(job);
    std::unique_lock<std::mutex> lock(mutex_);
    const std::size_t number = next_number_++;
    take_result_locked(number, std::move(report), job);
    print_ready(lock);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  const std::size_t limit = threads_.size() * under_way_per_thread;
  while (next_number_ - next_to_print_ >= limit) {
    print_ready(lock);
    if (next_number_ - next_to_print_ >= limit) {
      wait_for_a_result(lock);
    }
  }
  queue_.emplace_back(next_number_++, std::move(job));
  if (queue_.size() + working_threads_ > threads_.size() && threads_.size() < jobs_) {
    start_thread();
  }
  if (idle_threads_ > 0) {
    job_waiting_.notify_one();
  }
  print_ready(lock);
}

void parallel_walk::add_report(job_report report) {
  std::unique_lock<std::mutex> lock(mutex_);
  results_.emplace(next_number_++, std::move(report));
  print_ready(lock);
}

// Printing is done on the caller's thread, with the lock let go, so that
// a slow terminal holds up no thread.
void parallel_walk::print_ready(std::unique_lock<std::mutex>& lock) {
  for (;;) {
    const auto ready = results_.find(next_to_print_);
    if (ready == results_.end()) {
      return;
    }
    const job_report report = std::move(ready->second);
    results_.erase(ready);
    ++next_to_print_;
    all_passed_ &= report.passed;
    lock.unlock();
    print_(report);
    lock.lock();
  }
}

void parallel_walk::wait_for_a_result(std::unique_lock<std::mutex>& lock) {
  caller_waits_ = true;
  result_ready_.wait(lock);
  caller_waits_ = false;
}

// A job put off keeps its place with nothing to print.
void parallel_walk::take_result_locked(std::size_t number, job_report report, folder_job& job) {
  if (report.put_off) {
    const folder_identity folder = identity_of(job.folder);
    job.folder = folder_handle();
    put_off_.emplace(number, put_off_job{std::move(job), folder});
    report = job_report();
  }
  results_.emplace(number, std::move(report));
}

void parallel_walk::take_result(std::size_t number, job_report report, folder_job& job) {
  const std::lock_guard<std::mutex> lock(mutex_);
  --working_threads_;
  const bool awaited = number == next_to_print_;
  take_result_locked(number, std::move(report), job);
  if (caller_waits_ && awaited) {
    result_ready_.notify_one();
  }
}

void parallel_walk::work_on_jobs() {
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (queue_.empty() && !closing_) {
      ++idle_threads_;
      job_waiting_.wait(lock);
      --idle_threads_;
    }
    if (queue_.empty()) {
      return;
    }
    std::pair<std::size_t, folder_job> next = std::move(queue_.front());
    queue_.pop_front();
    ++working_threads_;
    lock.unlock();
    job_report report = work_(next.second);
    // The folder is let go before the report waits to be printed.
    if (!report.put_off) {
      next.second.folder = folder_handle();
    }
    take_result(next.first, std::move(report), next.second);
  }
}

bool parallel_walk::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (next_to_print_ < next_number_) {
    print_ready(lock);
    if (next_to_print_ < next_number_) {
      wait_for_a_result(lock);
    }
  }
  closing_ = true;
  job_waiting_.notify_all();
  lock.unlock();
  for (std::thread& thread : threads_) {
    thread.join();
  }
  threads_.clear();
  return all_passed_;
}

std::vector<put_off_job> parallel_walk::take_put_off() {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<put_off_job> jobs;
  for (auto& [number, job] : put_off_) {
    jobs.push_back(std::move(job));
  }
  put_off_.clear();
  return jobs;
}

}  // namespace dirbake
