// How many folders a watch has the system watch: half of what its user has
// free, never more than 65,536, and a fixed share where the limit is hidden.
#include "site/watch/watch_allowance.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

namespace dirbake {
namespace {

struct allowance_case {
  const char* name;
  std::optional<std::size_t> limit;
  std::optional<std::size_t> in_use;
  std::size_t most;
  std::string reason;
};

std::ostream& operator<<(std::ostream& out, const allowance_case& c) {
  return out << c.name;
}

const allowance_case allowance_cases[] = {
    // As in a service whose /proc shows only its own processes.
    {"the_limit_hidden", std::nullopt, std::nullopt, 4096,
     "it takes at most 4096 watches, as fs.inotify.max_user_watches cannot be read"},
    {"plenty_free", 206309, 894, 65536, "it takes at most 65536 watches"},
    {"half_of_those_free", 100000, 20000, 40000,
     "it takes at most 40000 watches, half of those free"},
    // Another user's folders watched by others of this user's programs.
    {"most_taken_by_other_programs", 206309, 205415, 447,
     "it takes at most 447 watches, half of those free"},
    {"none_free", 8192, 8192, 0, "it takes at most 0 watches, half of those free"},
    // The count can run past a limit lowered since the watches were taken.
    {"more_in_use_than_the_limit", 8192, 9000, 0, "it takes at most 0 watches, half of those free"},
    {"in_use_not_counted", 8192, std::nullopt, 4096,
     "it takes at most 4096 watches, half of fs.inotify.max_user_watches"},
};

class default_allowance : public ::testing::TestWithParam<allowance_case> {};

TEST_P(default_allowance, is_half_of_what_the_user_has_free) {
  const allowance_case& c = GetParam();
  const watch_allowance allowance = allowance_by_default({c.limit, c.in_use});
  EXPECT_EQ(allowance.most, c.most);
  EXPECT_EQ(allowance.reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(rooms, default_allowance, ::testing::ValuesIn(allowance_cases),
                         [](const ::testing::TestParamInfo<allowance_case>& info) {
                           return std::string(info.param.name);
                         });

TEST(asked_allowance, is_what_was_asked_whatever_is_free) {
  EXPECT_EQ(allowance_asked(3).most, 3u);
  EXPECT_EQ(allowance_asked(3).reason, "--max-watches is 3");
  EXPECT_EQ(allowance_asked(100000).most, 100000u);
}

}  // namespace
}  // namespace dirbake
