/*
 * Hands one job at a time to a thread made on first use, with job_ as both mailbox and busy flag.
 * start() fills it, run_jobs() clears it only after the job has returned, and both sides sleep on
 * one condition variable until it changes.
 */
#include "io/background_worker.h"

#include <new>
#include <system_error>

namespace dirbake {

background_worker::~background_worker() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
}

bool background_worker::start_thread() {
  try {
    thread_ = std::thread(&background_worker::run_jobs, this);
    return true;
  } catch (const std::system_error&) {
    // Out of threads, or of memory for a stack.
  } catch (const std::bad_alloc&) {
    // Out of memory for what the thread is handed.
  }
  // Kept for good, so later jobs run in the caller without another attempt.
  no_thread_ = true;
  return false;
}

void background_worker::start(void (*job)(void*), void* context) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return job_ == nullptr; });
  // A new thread blocks on the mutex held here until job_ is set.
  if (no_thread_ || (!thread_.joinable() && !start_thread())) {
    lock.unlock();
    job(context);
    return;
  }
  job_ = job;
  context_ = context;
  lock.unlock();
  changed_.notify_all();
}

void background_worker::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return job_ == nullptr; });
}

void background_worker::run_jobs() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return job_ != nullptr || closing_; });
    // Reached only when closing; a job still set is run first.
    if (job_ == nullptr) {
      return;
    }
    void (*const job)(void*) = job_;
    void* const context = context_;
    lock.unlock();
    job(context);
    lock.lock();
    job_ = nullptr;
    changed_.notify_all();
  }
}

}  // namespace dirbake
