// The name a missing one was probably meant to be: the edits between two
// names, how many a name of its length may be off by, and the pick among a
// folder's names, each held against a count of the whole table.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "site/links/near_name.h"

namespace dirbake {
namespace {

char folded(char letter) {
  return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
}

// Optimal string alignment with every cell of the table counted and no
// bound: what the band's count must agree with wherever it is within its
// bound.
std::size_t full_table_edits(std::string_view from, std::string_view to) {
  std::vector<std::vector<std::size_t>> table(from.size() + 1,
                                              std::vector<std::size_t>(to.size() + 1));
  for (std::size_t row = 0; row <= from.size(); ++row) {
    table[row][0] = row;
  }
  for (std::size_t column = 0; column <= to.size(); ++column) {
    table[0][column] = column;
  }
  for (std::size_t row = 1; row <= from.size(); ++row) {
    for (std::size_t column = 1; column <= to.size(); ++column) {
      const bool same = folded(from[row - 1]) == folded(to[column - 1]);
      std::size_t& cell = table[row][column];
      cell = std::min({table[row - 1][column] + 1, table[row][column - 1] + 1,
                       table[row - 1][column - 1] + (same ? 0 : 1)});
      if (row > 1 && column > 1 && folded(from[row - 1]) == folded(to[column - 2]) &&
          folded(from[row - 2]) == folded(to[column - 1])) {
        cell = std::min(cell, table[row - 2][column - 2] + 1);
      }
    }
  }
  return table[from.size()][to.size()];
}

// The pick among a folder's names as the rule has it, each name held
// against the wanted one by the whole table.
std::optional<std::string> nearest_by_full_table(const std::string& wanted,
                                                 const std::vector<std::string>& names) {
  const std::size_t allowed = edits_allowed(wanted);
  const bool wanted_is_hidden = !wanted.empty() && wanted.front() == '.';
  std::optional<std::string> nearest;
  std::size_t nearest_edits = allowed + 1;
  for (const std::string& name : names) {
    const bool hidden = !name.empty() && name.front() == '.';
    if (name == wanted || (hidden && !wanted_is_hidden)) {
      continue;
    }
    const std::size_t edits = full_table_edits(wanted, name);
    if (edits < nearest_edits || (edits == nearest_edits && nearest && name < *nearest)) {
      nearest = name;
      nearest_edits = edits;
    }
  }
  return nearest_edits <= allowed ? nearest : std::nullopt;
}

// Few letters, so that random names often come near one another: both
// cases of two of them, and the dot of a hidden name.
constexpr std::string_view few_letters = "abAB.-";

std::string random_name(std::mt19937& random, std::size_t longest) {
  std::string name(std::uniform_int_distribution<std::size_t>(0, longest)(random), ' ');
  for (char& letter : name) {
    letter =
        few_letters[std::uniform_int_distribution<std::size_t>(0, few_letters.size() - 1)(random)];
  }
  return name;
}

// `name` with up to `most` letters changed, added, taken away or swapped,
// or its case changed.
std::string edited(std::string name, std::mt19937& random, std::size_t most) {
  const std::size_t count = std::uniform_int_distribution<std::size_t>(0, most)(random);
  for (std::size_t edit = 0; edit < count; ++edit) {
    const char letter =
        few_letters[std::uniform_int_distribution<std::size_t>(0, few_letters.size() - 1)(random)];
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, name.size())(random);
    switch (std::uniform_int_distribution<int>(0, 4)(random)) {
      case 0:
        name.insert(name.begin() + static_cast<std::ptrdiff_t>(at), letter);
        break;
      case 1:
        if (at < name.size()) {
          name.erase(at, 1);
        }
        break;
      case 2:
        if (at < name.size()) {
          name[at] = letter;
        }
        break;
      case 3:
        if (at + 1 < name.size()) {
          std::swap(name[at], name[at + 1]);
        }
        break;
      default:
        if (at < name.size()) {
          name[at] = static_cast<char>(name[at] ^ 0x20);
        }
        break;
    }
  }
  return name;
}

TEST(edits_between, agrees_with_the_whole_table_within_its_bound) {
  const std::string long_name(300, 'a');
  const std::pair<std::string, std::string> edge_pairs[] = {
      {"", ""},
      {"", "a"},
      {"a", ""},
      {"a", "A"},
      {"ab", "ba"},
      {"abc", "ca"},
      {"abcd", "badc"},
      {"ab", "ab"},
      {"abba", "baab"},
      {"software", "sotfware"},
      {"ab", "cd"},
      {"abcdef", "abcdefgh"},
      {"abcdef", "abcdefghi"},
      {long_name, long_name},
      {long_name, long_name + "b"},
      {long_name, "b" + long_name},
      {long_name, long_name.substr(1)},
      {long_name + "xy", long_name + "yx"},
      {"xy" + long_name, "yx" + long_name},
      {long_name.substr(0, 150) + "b" + long_name.substr(150),
       long_name.substr(0, 149) + "c" + long_name.substr(150)},
      {long_name, std::string(300, 'b')},
  };
  for (const auto& [from, to] : edge_pairs) {
    const std::size_t expected = full_table_edits(from, to);
    for (std::size_t most = 0; most <= 4; ++most) {
      EXPECT_EQ(edits_between(from, to, most), std::min(expected, most + 1))
          << from.size() << " letters / " << to.size() << " letters, at most " << most;
    }
    EXPECT_EQ(edits_between(from, to, 1000), expected) << from.size() << " / " << to.size();
  }
  std::mt19937 random(20240611);
  for (int pair = 0; pair < 20000; ++pair) {
    const std::string from = random_name(random, 12);
    const std::string to = pair % 2 == 0 ? random_name(random, 12) : edited(from, random, 4);
    const std::size_t expected = full_table_edits(from, to);
    const std::size_t most = std::uniform_int_distribution<std::size_t>(0, 5)(random);
    ASSERT_EQ(edits_between(from, to, most), std::min(expected, most + 1))
        << '"' << from << "\" / \"" << to << "\", at most " << most;
  }
}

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

// Folders of names that begin alike, as a folder's names are read in the
// order of their letters and those that begin with letters already too far
// are passed over: the pick is the one the whole table makes.
TEST(near_name, is_the_pick_of_the_whole_table_in_folders_of_names_that_begin_alike) {
  std::mt19937 random(19930301);
  for (int folder = 0; folder < 3000; ++folder) {
    std::vector<std::string> stems;
    for (int stem = 0; stem < 3; ++stem) {
      stems.push_back(random_name(random, 8));
    }
    std::vector<std::string> names;
    const std::size_t count = std::uniform_int_distribution<std::size_t>(0, 30)(random);
    for (std::size_t index = 0; index < count; ++index) {
      const std::string& stem = stems[random() % stems.size()];
      names.push_back(edited(stem, random, 2) + random_name(random, 3));
    }
    std::string wanted = names.empty() || random() % 4 == 0
                             ? random_name(random, 10)
                             : edited(names[random() % names.size()], random, 3);
    if (random() % 8 == 0) {
      wanted = "." + wanted;
    }
    ASSERT_EQ(near_name(wanted, names), nearest_by_full_table(wanted, names))
        << '"' << wanted << "\" among " << names.size() << " names";
  }
}

// Thousands of names in a folder, in long runs that begin alike and are
// passed over many at a time.
TEST(near_name, is_the_pick_of_the_whole_table_in_folders_of_thousands_of_names) {
  std::mt19937 random(20010911);
  for (int folder = 0; folder < 20; ++folder) {
    std::vector<std::string> stems;
    for (int stem = 0; stem < 4; ++stem) {
      stems.push_back(random_name(random, 6));
    }
    std::vector<std::string> names;
    for (std::size_t index = 0; index < 3000; ++index) {
      const std::string& stem = stems[random() % stems.size()];
      names.push_back(stem + random_name(random, 1 + random() % 6));
    }
    for (int asked = 0; asked < 20; ++asked) {
      const std::string wanted = random() % 4 == 0
                                     ? random_name(random, 10)
                                     : edited(names[random() % names.size()], random, 3);
      ASSERT_EQ(near_name(wanted, names), nearest_by_full_table(wanted, names))
          << '"' << wanted << "\" among the names of folder " << folder;
    }
  }
}

// Names longer than the letters the index counts as shared with the one
// before: the rest are counted again, to the same pick.
TEST(near_name, is_found_among_names_that_share_more_letters_than_are_counted) {
  const std::string common(70000, 'a');
  const std::vector<std::string> names = {common + "bcd", common + "bce", common + "bcf",
                                          common + "xyz"};
  EXPECT_EQ(near_name(common + "bxe", names), common + "bce");
  EXPECT_EQ(near_name(common + "cbf", names), common + "bcf");
  EXPECT_EQ(near_name(common + "qqq", names), std::nullopt);
}

// A name refused is passed over as if it were not there, and the refusal
// is asked only of a name that would be the nearest so far.
TEST(near_name, passes_over_the_names_it_may_not_offer) {
  const std::vector<std::string> names = {"abcdef1", "abcdef2", "abcdeg1", "zzzzzzz"};
  const name_index index(names);
  struct offer_case {
    std::vector<std::string> refused;
    std::optional<std::string> nearest;
  };
  const offer_case cases[] = {
      {{}, "abcdef1"},
      {{"abcdef1"}, "abcdef2"},
      {{"abcdef1", "abcdef2"}, "abcdeg1"},
      {{"abcdef1", "abcdef2", "abcdeg1"}, std::nullopt},
  };
  for (const offer_case& c : cases) {
    std::vector<std::string> asked;
    const std::optional<std::string> found =
        near_name("abcdef3", index, [&](std::string_view name) {
          asked.emplace_back(name);
          return std::find(c.refused.begin(), c.refused.end(), name) == c.refused.end();
        });
    EXPECT_EQ(found, c.nearest) << c.refused.size();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "zzzzzzz"), 0);
  }
  // Among many names alike, each refused in turn, the next nearest is
  // found as a filtered list gives it.
  std::mt19937 random(20261224);
  std::vector<std::string> many;
  for (std::size_t count = 0; count < 2000; ++count) {
    many.push_back("notes" + random_name(random, 3));
  }
  const name_index many_index(many);
  std::vector<std::string> offered;
  for (std::size_t count = 0; count < many.size(); count += 2) {
    offered.push_back(many[count]);
  }
  std::size_t asked = 0;
  const auto is_offered = [&](std::string_view name) {
    ++asked;
    return std::find(offered.begin(), offered.end(), name) != offered.end();
  };
  for (const char* wanted : {"notesab", "notexyz", "nates", "notes"}) {
    EXPECT_EQ(near_name(wanted, many_index, is_offered), near_name(wanted, offered)) << wanted;
  }
  EXPECT_LT(asked, 200U);
}

}  // namespace
}  // namespace dirbake
