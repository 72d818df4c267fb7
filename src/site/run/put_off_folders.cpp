/*
 * Retries the folders that another run held, in rounds with a short pause between them, until each
 * has a report or the wait allowed by the request is over. Reports are printed as folders settle,
 * so a folder still held doesn't delay those after it. Those left at the end are reported as held
 * and fail the run.
 */
#include "site/run/put_off_folders.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "io/descent.h"
#include "messages.h"
#include "site/run/folder_jobs.h"

namespace dirbake {

namespace {

using clock = std::chrono::steady_clock;

// Between two tries of the folders put off.
constexpr auto pause_between_tries = std::chrono::milliseconds(100);

// The folder as it was put off, opened again by its path and checked to be
// that folder; none where another run holds it still.
std::optional<job_report> try_again(put_off_job& put_off, const site_request& request) {
  // The path may lead to another folder by now, so the identity kept when the job was put off goes
  // along.
  named_folder named = open_named_folder(put_off.job.path, running_user(), &put_off.folder);
  if (!named.folder.is_open()) {
    return job_report{folder_line(put_off.job.path, menu_not_opened_message), false};
  }
  put_off.job.folder = std::move(named.folder);
  job_report report = or_out_of_memory(
      put_off.job.path, [&] { return compile_job(folder_of(put_off.job), request, true); });
  // Closed again whatever the result, so that jobs waiting for the next round hold no descriptor.
  put_off.job.folder = folder_handle();
  if (report.put_off) {
    return std::nullopt;
  }
  return report;
}

}  // namespace

bool compile_put_off_folders(std::vector<put_off_job> put_off, const site_request& request) {
  bool all_passed = true;
  const auto note = [&all_passed](const job_report& report) {
    all_passed &= report.passed;
    print_report(report);
  };
  const clock::time_point deadline = clock::now() + request.lock_wait;
  // Settled jobs are marked, not erased, which keeps the indexes and the order steady between
  // rounds.
  std::vector<bool> settled(put_off.size(), false);
  std::size_t left = put_off.size();
  for (;;) {
    for (std::size_t index = 0; index < put_off.size(); ++index) {
      if (settled[index]) {
        continue;
      }
      if (const std::optional<job_report> report = try_again(put_off[index], request)) {
        note(*report);
        settled[index] = true;
        --left;
      }
    }
    const clock::time_point now = clock::now();
    // Checked after a round, so each folder is tried at least once, even with no wait allowed.
    if (left == 0 || now >= deadline) {
      break;
    }
    // With 30 ms left it sleeps 30, not 100, and one last round follows.
    std::this_thread::sleep_for(std::min<clock::duration>(pause_between_tries, deadline - now));
  }
  for (std::size_t index = 0; index < put_off.size(); ++index) {
    if (!settled[index]) {
      note({folder_line(put_off[index].job.path, held_folder_message), false});
    }
  }
  return all_passed;
}

}  // namespace dirbake
