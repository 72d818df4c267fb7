// The name a missing one was probably meant to be: the edits between two
// names, how many a name of its length may be off by, and the pick among a
// folder's names.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "site/links/near_name.h"

namespace dirbake {
namespace {

struct edits_case {
  const char* from;
  const char* to;
  std::size_t most;
  std::size_t expected;
};

TEST(edits_between, counts_changed_added_dropped_and_swapped_letters_up_to_a_bound) {
  const edits_case cases[] = {
      {"software", "software", 2, 0},
      {"Software", "sOFTWARE", 2, 0},
      {"softwar", "software", 2, 1},
      {"sofware", "software", 2, 1},
      {"softwrae", "software", 2, 1},
      {"softwear", "software", 2, 2},
      {"sotfware", "software", 2, 1},
      {"NEWS.tx", "NEWS.txt", 2, 1},
      {"news.text", "NEWS.txt", 2, 1},
      {"sftwre", "software", 2, 2},
      {"abc", "bca", 2, 2},
      {"", "ab", 2, 2},
      {"", "abc", 2, 3},
      {"hardware", "software", 2, 3},
      {"x", "a much longer name", 2, 3},
      {"softwar", "software", 0, 1},
  };
  for (const edits_case& c : cases) {
    EXPECT_EQ(edits_between(c.from, c.to, c.most), c.expected) << c.from << " / " << c.to;
  }
}

TEST(edits_allowed, grow_with_the_name) {
  EXPECT_EQ(edits_allowed("a"), 0U);
  EXPECT_EQ(edits_allowed("ab"), 0U);
  EXPECT_EQ(edits_allowed("abc"), 1U);
  EXPECT_EQ(edits_allowed("abcde"), 1U);
  EXPECT_EQ(edits_allowed("abcdef"), 2U);
}

struct near_case {
  const char* name;
  const char* wanted;
  std::vector<std::string> names;
  std::optional<std::string> expected;
};

TEST(near_name, is_the_nearest_name_of_the_folder_within_the_edits_allowed) {
  const std::vector<std::string> site = {"about.txt", "cgi-bin",  "menu",
                                         "cache",     "software", ".cache-Ab12Cd"};
  const near_case cases[] = {
      {"a_letter_missing", "softwar", site, "software"},
      {"another_case", "Software", site, "software"},
      {"two_letters_swapped", "abuot.txt", site, "about.txt"},
      {"two_letters_off", "sftwre", site, "software"},
      {"three_letters_off", "hardware", site, std::nullopt},
      {"a_short_name_one_letter_off", "men", site, "menu"},
      {"a_very_short_name_is_matched_only_in_another_case", "ME", {"me", "mx", "m"}, "me"},
      {"a_very_short_name_one_letter_off", "mx", {"me"}, std::nullopt},
      {"nothing_near", "pictures", site, std::nullopt},
      {"an_empty_folder", "softwar", {}, std::nullopt},
      {"the_nearer_of_two", "cache.txt", {"cache.tx", "cache"}, "cache.tx"},
      {"the_first_by_bytes_of_equally_near_ones", "cat", {"hat", "bat", "car"}, "bat"},
      // A temporary file of a run in progress is no name to offer.
      {"no_hidden_file_for_a_plain_name", "cache-Ab12Cd", site, std::nullopt},
      {"a_hidden_file_for_a_hidden_name", ".cach-Ab12Cd", site, ".cache-Ab12Cd"},
  };
  for (const near_case& c : cases) {
    EXPECT_EQ(near_name(c.wanted, c.names), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace dirbake
