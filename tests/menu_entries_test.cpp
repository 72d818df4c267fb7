/*
 * Checks how the lines of a menu become lines of the cache, both for whole menus and for single
 * directives. The parameterised cases hand a menu to compile_string and compare the cache byte for
 * byte. The apply_directive tests split one line at a time with split_directive and apply it to a
 * menu_entry and a cache_writer of their own. The entry is the state the directives share: a name
 * or info line first writes the entry still pending, so the order of the lines decides which entry
 * a field ends up in.
 */
#include "menu_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace dirbake {
namespace {

using testing::compile_string;

// One whole menu and the exact bytes expected for it, CR LF line ends included. The name becomes
// part of the test's name, so it must be unique in the suite and hold only letters, digits and
// underscores.
struct entry_case {
  const char* name;
  std::string menu;
  std::string cache;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by its name; otherwise a
// failure would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const entry_case& c) {
  return out << c.name;
}

class entry_test : public ::testing::TestWithParam<entry_case> {};

// Both checks are EXPECT, so a menu that fails to compile still shows what reached the cache.
TEST_P(entry_test, writes_the_cache_lines) {
  const entry_case& c = GetParam();
  const testing::compiled_menu compiled = compile_string(c.menu);
  EXPECT_EQ(compiled.outcome.result, run_result::compiled) << c.menu;
  EXPECT_EQ(compiled.cache, c.cache) << c.menu;
}

// The parentheses matter: braces would be taken for a list of characters. The long cases rest on
// exact counts: "path=" with 506 bytes, or a colon, a blank and 509 bytes, make 511, the most that
// one piece of a line holds, so neither value is split over two pieces.
std::string repeated(char byte, std::size_t count) {
  return std::string(count, byte);
}

// A cache line is type and name run together, then path, host and port with tabs between. Path and
// host stay for later entries, while a name line empties the type and puts the port back to 70.
// After path=1/a, name=First and port=71, the line name=Second writes First with 71, and Second
// gets the same path but port 70. Neither has a type, because a path gives its first byte as the
// type only to the entry already begun, and only if that has none; an empty path sets type 1
// regardless.
INSTANTIATE_TEST_SUITE_P(
    keywords, entry_test,
    ::testing::Values(
        entry_case{"info_lines_only", ": one\n:\n: two  \n",
                   "ione\ti\t\t\r\ni\ti\t\t\r\nitwo  \ti\t\t\r\n"},
        entry_case{"type_from_path", "name=About\npath=0/about\nhost=h\n",
                   "0About\t0/about\th\t70\r\n"},
        entry_case{"type_after_path_wins", "name=A\npath=0/about\ntype=9\n",
                   "9A\t0/about\t\t70\r\n"},
        entry_case{"type_before_path_wins", "name=A\ntype=9\npath=0/about\n",
                   "9A\t0/about\t\t70\r\n"},
        entry_case{"empty_path_gives_type_1_over_a_given_type", "name=A\ntype=9\npath=\n",
                   "1A\t\t\t70\r\n"},
        entry_case{"type_after_an_empty_path_wins", "name=A\npath=\ntype=9\n", "9A\t\t\t70\r\n"},
        entry_case{"type_cut_to_two", "name=A\ntype=h7x\n", "h7A\t\t\t70\r\n"},
        entry_case{"empty_type_then_path_sets_it", "name=A\ntype=9\ntype=\npath=0/x\n",
                   "0A\t0/x\t\t70\r\n"},
        entry_case{"type_does_not_carry_over", "name=A\ntype=h7\npath=0/a\nname=B\npath=0/x\n",
                   "h7A\t0/a\t\t70\r\n0B\t0/x\t\t70\r\n"},
        entry_case{"neither_type_nor_path", "name=Plain\n", "Plain\t\t\t70\r\n"},
        entry_case{"two_names_in_a_row_share_path_and_host",
                   "host=gopher.example\npath=1/a\nname=First\nport=71\nname=Second\n",
                   "First\t1/a\tgopher.example\t71\r\nSecond\t1/a\tgopher.example\t70\r\n"},
        entry_case{"type_and_port_before_name_are_lost", "type=9\nport=99\npath=0/a\nname=A\n",
                   "A\t0/a\t\t70\r\n"},
        entry_case{"info_line_writes_the_pending_entry_first", "name=A\npath=0/a\n: text\nname=B\n",
                   "0A\t0/a\t\t70\r\nitext\ti\t\t\r\nB\t0/a\t\t70\r\n"},
        entry_case{"fields_after_an_info_line_carry_into_the_next_entry",
                   "name=A\n: text\npath=9/x\ntype=h\nport=1\nname=B\n",
                   "A\t\t\t70\r\nitext\ti\t\t\r\nB\t9/x\t\t70\r\n"},
        entry_case{"no_name_writes_no_entry", "type=0\npath=0/a\nhost=h\nport=1\n", ""},
        entry_case{"name_cut_to_128", "name=" + repeated('n', 200) + "\n",
                   repeated('n', 128) + "\t\t\t70\r\n"},
        entry_case{"host_cut_to_128", "name=A\nhost=" + repeated('h', 129) + "\n",
                   "A\t\t" + repeated('h', 128) + "\t70\r\n"},
        entry_case{"port_cut_to_6_and_never_checked",
                   "name=A\nport=12345678\nname=B\nport=gopher\n",
                   "A\t\t\t123456\r\nB\t\t\tgopher\r\n"},
        entry_case{
            "long_path_and_info_text_are_not_cut",
            "name=A\npath=" + repeated('p', 506) + "\n: " + repeated('i', 509) + "\n",
            "pA\t" + repeated('p', 506) + "\t\t70\r\ni" + repeated('i', 509) + "\ti\t\t\r\n"},
        entry_case{"a_tab_inside_a_value_is_written_unchanged", "name=A\tB\n", "A\tB\t\t\t70\r\n"},
        entry_case{"bytes_above_0x7f_are_written_as_they_are", "name=\xe9t\xe9\n",
                   "\xe9t\xe9\t\t\t70\r\n"}),
    [](const ::testing::TestParamInfo<entry_case>& info) { return std::string(info.param.name); });

// Each keyword of the table, and only the keyword itself, has its meaning:
// keys that differ from one in a letter or in length are no keywords.
TEST(apply_directive, knows_each_keyword_and_nothing_near_it) {
  const struct {
    const char* key;
    keyword meaning;
  } cases[] = {
      {"name", keyword::name},    {"type", keyword::type},    {"path", keyword::path},
      {"host", keyword::host},    {"port", keyword::port},    {":", keyword::info},
      {"nane", keyword::unknown}, {"nam", keyword::unknown},  {"names", keyword::unknown},
      {"tipe", keyword::unknown}, {"pat", keyword::unknown},  {"hist", keyword::unknown},
      {"post", keyword::unknown}, {"pxrt", keyword::unknown}, {"::", keyword::unknown},
      {"plus", keyword::unknown}, {"", keyword::unknown},
  };
  for (const auto& c : cases) {
    // Sink, writer and entry are new for each key, so a name tried earlier leaves no pending entry
    // behind for the next one.
    testing::string_sink sink;
    cache_writer cache(sink);
    menu_entry entry;
    directive line;
    // The colon gets the same ending as the words, so ":=value" must still count as an info line.
    // The empty key becomes "=value", which has to split without failing and then be unknown.
    const testing::padded_piece piece(std::string(c.key) + "=value");
    ASSERT_TRUE(split_directive(piece, line)) << c.key;
    EXPECT_EQ(apply_directive(entry, line, cache).meaning, c.meaning) << c.key;
  }
  // Vectors compare in order, so this fixes the sequence of the spellings as well as the set.
  const std::vector<std::string_view> spellings = keyword_spellings();
  EXPECT_EQ(spellings,
            (std::vector<std::string_view>{"name", "type", "path", "host", "port", ":"}));
}

// What a directive did, as a reader of the menu other than the cache sees it.
TEST(apply_directive, tells_what_it_did) {
  const struct {
    const char* name;
    // Each line here must end in a line feed. Without one, find returns npos, end + 1 wraps round
    // to 0, and the loop below starts over forever.
    std::string menu_before;
    // Goes to split_directive as it stands, so it carries no line feed.
    std::string line;
    bool entry_written;
    // True only when bytes were lost: a host of 128 fits exactly and leaves it false, a name of
    // 129 sets it.
    bool value_cut;
    // Tells apart the ways a type can change. The same path line gives from_selector when the
    // entry has no type, but unchanged after type=0.
    type_change type;
  } cases[] = {
      {"a_name_starts_an_item", "", "name=A", false, false, type_change::emptied},
      {"a_second_name_writes_the_first", "name=A\n", "name=B", true, false, type_change::emptied},
      {"an_info_line_writes_the_pending_item", "name=A\n", ": text", true, false,
       type_change::unchanged},
      {"an_info_line_with_none_pending", "", ": text", false, false, type_change::unchanged},
      {"a_type_line", "name=A\n", "type=0", false, false, type_change::given},
      {"a_type_cut_to_two", "name=A\n", "type=h7x", false, true, type_change::given},
      {"a_type_from_the_selector", "name=A\n", "path=/about.txt", false, false,
       type_change::from_selector},
      {"a_selector_after_a_type", "name=A\ntype=0\n", "path=/about.txt", false, false,
       type_change::unchanged},
      {"an_empty_selector", "name=A\ntype=0\n", "path=", false, false, type_change::top_menu},
      {"a_name_cut_to_128", "", "name=" + std::string(129, 'n'), false, true, type_change::emptied},
      {"a_host_of_128", "", "host=" + std::string(128, 'h'), false, false, type_change::unchanged},
      {"a_port_cut_to_6", "", "port=1234567", false, true, type_change::unchanged},
  };
  for (const auto& c : cases) {
    testing::string_sink sink;
    cache_writer cache(sink);
    menu_entry entry;
    directive line;
    std::size_t start = 0;
    // Brings the entry to the state the case starts from; the effects of these lines are dropped,
    // and only that of the last directive is checked.
    while (start < c.menu_before.size()) {
      const std::size_t end = c.menu_before.find('\n', start);
      const testing::padded_piece before(c.menu_before.substr(start, end - start));
      ASSERT_TRUE(split_directive(before, line));
      apply_directive(entry, line, cache);
      start = end + 1;
    }
    const testing::padded_piece piece(c.line);
    ASSERT_TRUE(split_directive(piece, line)) << c.name;
    const directive_effect effect = apply_directive(entry, line, cache);
    EXPECT_EQ(effect.entry_written, c.entry_written) << c.name;
    EXPECT_EQ(effect.value_cut, c.value_cut) << c.name;
    EXPECT_EQ(effect.type, c.type) << c.name;
  }
}

// A name is applied first so that there is something to lose: a key wrongly taken for a name or
// info line would write A out, and one taken for a port would replace the 70. The keys include a
// keyword with a letter too many and two where the colon is not the whole key.
TEST(apply_directive, an_unrecognised_key_changes_and_writes_nothing) {
  testing::string_sink sink;
  cache_writer cache(sink);
  menu_entry entry;
  directive line;
  const testing::padded_piece name("name=A");
  ASSERT_TRUE(split_directive(name, line));
  ASSERT_EQ(apply_directive(entry, line, cache).meaning, keyword::name);
  for (const char* unknown : {"title=x", "=x", "names=x", ":x", "port:=x"}) {
    const testing::padded_piece piece(unknown);
    ASSERT_TRUE(split_directive(piece, line));
    EXPECT_EQ(apply_directive(entry, line, cache).meaning, keyword::unknown) << unknown;
  }
  EXPECT_TRUE(entry.pending);
  EXPECT_EQ(entry.name.view(), "A");
  EXPECT_EQ(entry.port.view(), "70");
  // Flushed before the comparison, so that a line the writer might still hold would show up in the
  // sink instead of passing unnoticed.
  ASSERT_TRUE(cache.flush());
  EXPECT_EQ(sink.text, "");
}

}  // namespace
}  // namespace dirbake
