// The pause between two looks at the users' folders: a second, or 200
// times a look that took longer than 5 ms, and never more than 4 seconds,
// so that a new folder is compiled within 5.

#include <gtest/gtest.h>

#include <chrono>

#include "site/watch/user_folder_lookout.h"

namespace {

using std::chrono::milliseconds;

TEST(pause_after_look, keeps_looks_to_half_a_percent_within_four_seconds) {
  const struct {
    milliseconds took;
    milliseconds pause;
  } cases[] = {
      {milliseconds(0), milliseconds(1000)},  {milliseconds(3), milliseconds(1000)},
      {milliseconds(5), milliseconds(1000)},  {milliseconds(6), milliseconds(1200)},
      {milliseconds(15), milliseconds(3000)}, {milliseconds(20), milliseconds(4000)},
      {milliseconds(30), milliseconds(4000)}, {milliseconds(90000), milliseconds(4000)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dirbake::pause_after_look(c.took), c.pause) << c.took.count() << " ms";
  }
}

}  // namespace
