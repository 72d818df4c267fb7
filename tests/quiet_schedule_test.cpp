// When a changed folder is due: after a quiet moment since its last change,
// and at the latest a while after its first, each folder on its own.
#include "site/watch/quiet_schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace dirbake {
namespace {

using clock_type = quiet_schedule::clock;
using std::chrono::milliseconds;

const folder_identity menu_folder = {1, 10};
const folder_identity other_folder = {1, 11};
// Times are passed in by hand, so no test sleeps or depends on how fast it runs.
const clock_type::time_point start = clock_type::time_point() + std::chrono::hours(1);

quiet_schedule schedule() {
  // The quiet moment comes first, then the longest wait counted from a folder's first change.
  return quiet_schedule(milliseconds(25), milliseconds(250));
}

TEST(quiet_schedule, a_change_is_due_after_the_quiet_moment_and_not_before) {
  quiet_schedule changes = schedule();
  changes.note(menu_folder, start);
  EXPECT_EQ(changes.take_due(start + milliseconds(24)), std::vector<folder_identity>{});
  // The bound is inclusive: 25 ms after the change is already due. Taking a folder also removes
  // it, so the later call at 100 ms gets nothing.
  EXPECT_EQ(changes.take_due(start + milliseconds(25)), std::vector<folder_identity>{menu_folder});
  EXPECT_EQ(changes.take_due(start + milliseconds(100)), std::vector<folder_identity>{});
}

TEST(quiet_schedule, changes_in_a_row_wait_for_a_quiet_moment_after_the_last) {
  quiet_schedule changes = schedule();
  for (int write = 0; write < 5; ++write) {
    // Each note moves the due time on, from 25 ms for the first write to 65 ms for the last, so a
    // look 5 ms after any write finds nothing.
    changes.note(menu_folder, start + milliseconds(10 * write));
    EXPECT_EQ(changes.take_due(start + milliseconds(10 * write + 5)),
              std::vector<folder_identity>{});
  }
  EXPECT_EQ(changes.take_due(start + milliseconds(64)), std::vector<folder_identity>{});
  EXPECT_EQ(changes.take_due(start + milliseconds(65)), std::vector<folder_identity>{menu_folder});
}

TEST(quiet_schedule, changes_without_a_pause_are_due_a_while_after_the_first) {
  quiet_schedule changes = schedule();
  int write = 0;
  for (; write * 10 < 250; ++write) {
    changes.note(menu_folder, start + milliseconds(10 * write));
    EXPECT_EQ(changes.take_due(start + milliseconds(10 * write + 1)),
              std::vector<folder_identity>{})
        << "write " << write;
  }
  // The loop ends with write at 25, so this change falls at 250 ms. By the quiet moment alone the
  // folder would be due at 275 ms; only the limit from the first change, at 0 ms, makes it due
  // now.
  changes.note(menu_folder, start + milliseconds(10 * write));
  EXPECT_EQ(changes.take_due(start + milliseconds(250)), std::vector<folder_identity>{menu_folder});
}

TEST(quiet_schedule, each_folder_has_its_own_quiet_moment) {
  quiet_schedule changes = schedule();
  changes.note(menu_folder, start);
  changes.note(other_folder, start + milliseconds(20));
  // The first folder is due at 25 ms, the other at 20 + 25 = 45 ms, so taking one must leave the
  // other waiting.
  EXPECT_EQ(changes.take_due(start + milliseconds(30)), std::vector<folder_identity>{menu_folder});
  EXPECT_EQ(changes.take_due(start + milliseconds(45)), std::vector<folder_identity>{other_folder});
}

TEST(quiet_schedule, folders_due_by_then_come_together) {
  quiet_schedule changes = schedule();
  changes.note(other_folder, start);
  changes.note(menu_folder, start + milliseconds(1));
  // The comparison is sensitive to order: menu_folder comes first although other_folder was noted
  // first and was due 1 ms sooner.
  EXPECT_EQ(changes.take_due(start + milliseconds(26)),
            (std::vector<folder_identity>{menu_folder, other_folder}));
}

TEST(quiet_schedule, a_forgotten_folder_is_never_due) {
  quiet_schedule changes = schedule();
  changes.note(menu_folder, start);
  changes.note(other_folder, start);
  changes.forget(menu_folder);
  EXPECT_EQ(changes.take_due(start + milliseconds(25)), std::vector<folder_identity>{other_folder});
}

TEST(quiet_schedule, the_wait_is_until_the_earliest_due_and_none_without_changes) {
  quiet_schedule changes = schedule();
  EXPECT_EQ(changes.wait_before_next(start), std::nullopt);
  changes.note(menu_folder, start);
  changes.note(other_folder, start + milliseconds(10));
  // The due times are 25 and 35 ms, so at 15 ms the earlier one leaves 10 ms to wait.
  EXPECT_EQ(changes.wait_before_next(start + milliseconds(15)),
            std::optional<clock_type::duration>(milliseconds(10)));
  // Both due times have passed, and the wait is zero, not negative. Asking for it takes nothing
  // out.
  EXPECT_EQ(changes.wait_before_next(start + milliseconds(40)),
            std::optional<clock_type::duration>(clock_type::duration::zero()));
  changes.take_due(start + milliseconds(40));
  EXPECT_EQ(changes.wait_before_next(start + milliseconds(40)), std::nullopt);
}

}  // namespace
}  // namespace dirbake
