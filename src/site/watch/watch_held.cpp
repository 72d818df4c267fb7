// The folders another run held when the watch was to compile them: each
// tried again every half second, apart from the schedule, so that no other
// folder's compile waits for them, and said to be held once.
#include <cstdio>

#include "check/shown_text.h"
#include "site/watch/site_watch.h"

namespace dirbake {

namespace {

constexpr auto held_pause = std::chrono::milliseconds(500);

}  // namespace

void site_watch::put_off(std::vector<put_off_job> jobs) {
  for (const put_off_job& job : jobs) {
    if (tree_.find(job.folder) == nullptr) {
      continue;
    }
    held_[job.folder] = clock::now() + held_pause;
    if (said_held_.insert(job.folder).second) {
      std::fprintf(stderr,
                   "dirbake: %s: another run holds this folder; it is compiled once let go\n",
                   with_controls_escaped(job.job.path).c_str());
      std::fflush(stderr);
    }
  }
}

void site_watch::compile_held_due() {
  const clock::time_point now = clock::now();
  std::vector<folder_identity> due;
  for (auto each = held_.begin(); each != held_.end();) {
    if (each->second <= now) {
      due.push_back(each->first);
      each = held_.erase(each);
    } else {
      ++each;
    }
  }
  if (due.empty()) {
    return;
  }
  tree_.sort_in_walk_order(due);
  folder_opener opener(tree_);
  compile(due, opener);
}

std::optional<site_watch::clock::time_point> site_watch::next_held() const {
  std::optional<clock::time_point> next;
  for (const auto& [identity, due] : held_) {
    if (!next || due < *next) {
      next = due;
    }
  }
  return next;
}

}  // namespace dirbake
