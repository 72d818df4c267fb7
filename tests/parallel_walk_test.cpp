// The folders of a run worked on by several threads: every report comes out
// in the order its folder was added, whatever the threads' timing, reports
// that need no work keep their place among them, and only a few folders are
// under way at once.

#include "site/run/parallel_walk.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using dirbake::folder_job;
using dirbake::job_report;
using dirbake::parallel_walk;

// Later folders take less time, so that they finish first.
job_report slow_at_first(const folder_job& job) {
  const int number = std::stoi(job.path);
  std::this_thread::sleep_for(std::chrono::microseconds((200 - number % 200) * 5));
  return {job.path + "\n", number % 97 != 13};
}

std::vector<std::string> run_with(unsigned jobs, bool& all_passed) {
  std::vector<std::string> printed;
  parallel_walk walk(jobs, slow_at_first,
                     [&printed](const job_report& report) { printed.push_back(report.lines); });
  for (int number = 0; number < 400; ++number) {
    if (number % 50 == 7) {
      walk.add_report({"between " + std::to_string(number) + "\n", true});
    }
    walk.add({dirbake::folder_handle(), std::to_string(number), true});
  }
  all_passed = walk.finish();
  return printed;
}

TEST(parallel_walk, prints_in_the_order_added_whatever_the_number_of_threads) {
  bool passed_alone = true;
  const std::vector<std::string> alone = run_with(1, passed_alone);
  ASSERT_EQ(alone.size(), 408u);
  EXPECT_EQ(alone[0], "0\n");
  EXPECT_EQ(alone[7], "between 7\n");
  EXPECT_EQ(alone[8], "7\n");
  EXPECT_FALSE(passed_alone) << "folder 13 failed";
  for (const unsigned jobs : {2u, 8u, 32u}) {
    bool passed = true;
    EXPECT_EQ(run_with(jobs, passed), alone) << jobs << " threads";
    EXPECT_EQ(passed, passed_alone) << jobs << " threads";
  }
}

TEST(parallel_walk, holds_few_folders_under_way) {
  std::atomic<int> under_way{0};
  std::atomic<int> most{0};
  std::atomic<int> printed{0};
  {
    parallel_walk walk(
        4,
        [&](const folder_job&) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          return job_report{"", true};
        },
        [&](const job_report&) {
          ++printed;
          --under_way;
        });
    for (int number = 0; number < 300; ++number) {
      const int now = ++under_way;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      walk.add({dirbake::folder_handle(), std::to_string(number), true});
    }
    EXPECT_TRUE(walk.finish());
  }
  EXPECT_EQ(printed, 300);
  EXPECT_LE(most, 4 * 4 + 1);
}

// The threads of this process, the test's own among them.
int thread_count() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) {
    return -1;
  }
  int count = 0;
  while (const dirent* entry = readdir(tasks)) {
    count += entry->d_name[0] != '.';
  }
  closedir(tasks);
  return count;
}

// A thread costs a stack whether it works or not: one is started for each
// folder that finds no free thread, up to the number of jobs, so that a run
// of a few folders on a machine of many processors starts a few.
TEST(parallel_walk, starts_a_thread_only_for_a_folder_that_finds_none_free) {
  const int before = thread_count();
  if (before < 0) {
    GTEST_SKIP() << "no /proc/self/task to count the threads in";
  }
  for (const int folders : {1, 3}) {
    std::atomic<int> running{0};
    std::atomic<bool> released{false};
    int while_running = 0;
    parallel_walk walk(
        8,
        [&](const folder_job&) {
          ++running;
          while (!released) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          return job_report{"", true};
        },
        [](const job_report&) {});
    for (int number = 0; number < folders; ++number) {
      walk.add({dirbake::folder_handle(), std::to_string(number), true});
    }
    while (running < folders) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    while_running = thread_count();
    released = true;
    EXPECT_TRUE(walk.finish());
    EXPECT_EQ(while_running, before + folders) << folders << " folders";
  }
}

}  // namespace
