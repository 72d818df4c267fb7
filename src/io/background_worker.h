// A second thread for the program's slow system calls, so that the menu is
// compiled while the system reads its next block or stores the cache's last.
#ifndef DIRBAKE_IO_BACKGROUND_WORKER_H
#define DIRBAKE_IO_BACKGROUND_WORKER_H

#include <condition_variable>
#include <mutex>
#include <thread>

namespace dirbake {

// Runs one job at a time, in the order given, on a thread of its own; the
// caller goes on meanwhile. The thread starts with the first job, so a run
// that needs none starts none; where no thread can be started, the caller's
// thread runs each job at once.
class background_worker {
 public:
  background_worker() = default;
  // Waits for the job still running.
  ~background_worker();
  background_worker(const background_worker&) = delete;
  background_worker& operator=(const background_worker&) = delete;

  // Waits for the previous job to finish, then starts `job(context)`.
  void start(void (*job)(void*), void* context);
  // Returns once the last job started has finished; what it wrote is then
  // visible to the caller.
  void wait();

 private:
  bool start_thread();
  void run_jobs();

  std::mutex mutex_;
  std::condition_variable changed_;
  // The job started and not finished yet; null while the thread waits.
  void (*job_)(void*) = nullptr;
  void* context_ = nullptr;
  bool closing_ = false;
  std::thread thread_;
  bool no_thread_ = false;
};

}  // namespace dirbake

#endif  // DIRBAKE_IO_BACKGROUND_WORKER_H
