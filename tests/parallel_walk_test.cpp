// The folders of a run worked on by several threads: every report comes out
// in the order its folder was added, whatever the threads' timing, reports
// that need no work keep their place among them, and only a few folders are
// under way at once.

#include "site/run/parallel_walk.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "site/run/site_folders.h"
#include "site/run/tree_walk.h"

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
        // A slow console: a folder counts as under way until its report
        // is printed, not only until its printing starts.
        [&](const job_report&) {
          std::this_thread::sleep_for(std::chrono::microseconds(100));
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

// A tree of folders, each with a menu, some a few levels deep and wide.
class scratch_tree {
 public:
  explicit scratch_tree(int folders) {
    std::string pattern = "/tmp/dirbake-tree-XXXXXX";
    top_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
    std::vector<std::string> made = {top_};
    for (int number = 1; number < folders; ++number) {
      // Three folders in each, a tree six levels deep for a few hundred.
      const std::string& parent = made[static_cast<std::size_t>((number - 1) / 3)];
      made.push_back(parent + "/f" + std::to_string(number));
      mkdir(made.back().c_str(), 0755);
    }
    for (const std::string& folder : made) {
      std::ofstream(folder + "/menu") << ": x\n";
    }
  }
  ~scratch_tree() {
    const std::string command = "rm -rf '" + top_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  const std::string& top() const { return top_; }

 private:
  std::string top_;
};

struct walked_lines {
  std::vector<std::string> lines;
  std::set<std::thread::id> threads;
};

// Each folder's report is its path; later folders take longer, so that the
// walks given away finish first.
walked_lines walk_tree_with(unsigned jobs, const std::string& top) {
  walked_lines walked;
  std::mutex mutex;
  const dirbake::tree_work work = [&](const dirbake::walked_folder& found,
                                      const dirbake::visit_place&) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      walked.threads.insert(std::this_thread::get_id());
    }
    std::this_thread::sleep_for(std::chrono::microseconds(found.path.size() % 7 * 30));
    return std::optional<job_report>(job_report{found.path + "\n", true});
  };
  parallel_walk walk(
      jobs, [](const folder_job&) { return job_report{}; },
      [&walked](const job_report& report) { walked.lines.push_back(report.lines); });
  walk.add_report({"before\n", true});
  walk.add_tree(dirbake::folder_handle::open_named(top), top, work);
  walk.add_report({"after\n", true});
  EXPECT_TRUE(walk.finish());
  return walked;
}

// The walk itself is shared out among the threads, and its reports still
// come in the order a walk on one thread visits the folders.
TEST(parallel_walk, walks_a_tree_on_several_threads_in_the_order_of_one) {
  const scratch_tree tree(400);
  std::vector<std::string> expected = {"before\n"};
  dirbake::walk_folders(
      dirbake::folder_handle::open_named(tree.top()), tree.top(),
      [&expected](const dirbake::walked_folder& found) { expected.push_back(found.path + "\n"); });
  expected.push_back("after\n");
  ASSERT_EQ(expected.size(), 402u);
  const walked_lines alone = walk_tree_with(1, tree.top());
  EXPECT_EQ(alone.lines, expected);
  EXPECT_EQ(alone.threads.size(), 1u);
  for (int round = 0; round < 5; ++round) {
    const walked_lines shared = walk_tree_with(8, tree.top());
    EXPECT_EQ(shared.lines, expected) << "round " << round;
    EXPECT_GT(shared.threads.size(), 1u) << "the walk was not shared";
  }
}

// A small tree is walked by the caller alone: no thread is started for it.
TEST(parallel_walk, starts_no_thread_for_a_small_tree) {
  const scratch_tree tree(10);
  const walked_lines walked = walk_tree_with(8, tree.top());
  EXPECT_EQ(walked.lines.size(), 12u);
  EXPECT_EQ(walked.threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

dirbake::file_facts folder_numbered(unsigned long long inode) {
  dirbake::file_facts facts;
  facts.type = dirbake::file_type::directory;
  facts.device = 1;
  facts.inode = inode;
  return facts;
}

// A folder reached twice, as through a bind mount, is worked on where a
// walk on one thread would reach it first, whichever thread comes first:
// a later visit that came first is taken over, its report dropped.
TEST(site_folders, the_visit_first_in_the_order_works_on_a_folder_reached_twice) {
  dirbake::site_folders folders(
      [](const dirbake::visit_place& first, const dirbake::visit_place& second) {
        return first.number < second.number;
      });
  const dirbake::file_facts folder = folder_numbered(7);
  const dirbake::site_folders::claim late = folders.claim_visit(folder, {nullptr, 5}, {});
  ASSERT_TRUE(late.work);
  EXPECT_EQ(late.holder->load(), late.visit);
  std::atomic<bool> taken_over{false};
  dirbake::site_folders::claim early;
  std::thread earlier([&] {
    early = folders.claim_visit(folder, {nullptr, 2}, {});
    taken_over = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(taken_over) << "taken over while the later visit still worked on it";
  folders.done(folder);
  earlier.join();
  ASSERT_TRUE(early.work);
  EXPECT_EQ(early.holder, late.holder);
  EXPECT_NE(late.holder->load(), late.visit) << "the later visit's report still stands";
  EXPECT_EQ(early.holder->load(), early.visit);
  folders.done(folder);
  EXPECT_FALSE(folders.claim_visit(folder, {nullptr, 3}, {}).work);
  EXPECT_FALSE(folders.claim_visit(folder, {nullptr, 9}, {}).work);
}

}  // namespace
