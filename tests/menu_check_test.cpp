/*
 * Holds check_menu to the results of a real compile and pins the wording, line numbers and limits
 * of its findings. A menu goes in through a string_source, the cache text lands in a string_sink,
 * and the report returned carries the findings, their counts and the compile's outcome. The first
 * test runs the same menus through compile_string and compares; those after it use menus built to
 * bring out particular findings, often flattened to "line: text" for comparison. The last two
 * tests call the helpers for shown text directly.
 */
#include "check/menu_check.h"

#include <dirent.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/shown_text.h"
#include "test_support.h"

namespace dirbake {
namespace {

// Returns an empty list when the folder cannot be opened, so the caller has to check for that.
// Entries come in whatever order the system lists them.
std::vector<std::string> corpus_menus() {
  std::vector<std::string> menus;
  const std::string folder = DIRBAKE_FUZZ_CORPUS;
  if (DIR* listing = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      // Leaves out "." and ".." along with hidden files; the first two are folders and hold no
      // menu.
      if (entry->d_name[0] != '.') {
        menus.push_back(testing::read_whole_file(folder + "/" + entry->d_name));
      }
    }
    closedir(listing);
  }
  return menus;
}

// Menus of keyword lines and random bytes, with every separator, case,
// line end and stop byte the text layer knows.
std::vector<std::string> random_menus() {
  // Keywords in several cases and with several separators, next to a misspelled one, bare
  // separators, a comment sign and a keyword behind a byte order mark. Random letters alone would
  // hardly ever form a line that the compile accepts.
  static const char* const starts[] = {
      "name=", "Type ", "path\t", "HOST=", "port =",   ": ",
      ":=",    "#",     "nmae=",  "=",     "  name  ", "\xef\xbb\xbfhost "};
  static const char bytes[] = {'a', 'Z', ' ', '\t', '=', '\r', '\0', '\x1a', '\xc3', '\xa9', '/'};
  std::vector<std::string> menus;
  // A fixed start gives the same menus on every run, so a failure can be repeated. Changing it, or
  // the number of calls to next, changes every menu that follows.
  unsigned state = 99;
  const auto next = [&state] {
    // The unsigned product may wrap, which is well defined. The low bits of such a generator
    // repeat after short periods, so the result is taken from bit 16 up, fifteen bits of it: 0 to
    // 32767.
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7fff;
  };
  for (int menu_number = 0; menu_number < 300; ++menu_number) {
    std::string menu;
    // Gives 0 to 39 lines, so an empty menu can occur as well.
    for (unsigned line = next() % 40; line > 0; --line) {
      menu += starts[next() % (sizeof starts / sizeof starts[0])];
      // About one line in sixteen gets 500 to 699 bytes after its start, which puts lines on both
      // sides of the 511 characters at which a line is split. The others get 0 to 29.
      const unsigned length = next() % 16 == 0 ? 500 + next() % 200 : next() % 30;
      for (unsigned index = 0; index < length; ++index) {
        menu +=
            next() % 4 == 0 ? bytes[next() % sizeof bytes] : static_cast<char>('a' + next() % 26);
      }
      menu += next() % 3 == 0 ? "\r\n" : "\n";
    }
    menus.push_back(menu);
  }
  return menus;
}

// The checker runs the compiler's own rules: up to the first key that is no
// keyword it writes the very cache a compile writes, and it stops the
// compile where the compile stops, on the line the compile names.
TEST(check_menu, agrees_with_a_compile_on_every_line) {
  std::vector<std::string> menus = corpus_menus();
  // Without this an absent or empty corpus would go unnoticed, since the random menus alone would
  // keep the loop below busy.
  ASSERT_FALSE(menus.empty()) << "no fuzz corpus at " << DIRBAKE_FUZZ_CORPUS;
  for (std::string& menu : random_menus()) {
    menus.push_back(std::move(menu));
  }
  for (const std::string& menu : menus) {
    const testing::compiled_menu compiled = testing::compile_string(menu);
    string_source source(menu);
    testing::string_sink cache;
    const check_report report = check_menu(source, cache);
    // Stops at the first menu with another result, since comparing line, key and cache would then
    // only repeat the same disagreement.
    ASSERT_EQ(report.result, compiled.outcome.result) << menu;
    EXPECT_EQ(report.line_number, compiled.outcome.line_number) << menu;
    EXPECT_EQ(report.unrecognised_key.view(), compiled.outcome.unrecognised_key.view()) << menu;
    // The check reads on after the line where the compile stops, so only the first cache_bytes of
    // what it wrote are held against the compiled cache.
    EXPECT_TRUE(cache.text.substr(0, report.cache_bytes) == compiled.cache) << menu;
    // Ties the two verdicts together: a menu has an error finding exactly when its compile fails.
    // Warnings may appear either way.
    EXPECT_EQ(report.count(severity::error) > 0, compiled.outcome.result != run_result::compiled)
        << menu;
  }
}

TEST(check_menu, counts_lines_as_an_editor_does) {
  const std::string menu = "host h\n#" + std::string(599, 'x') + "\r\nnmae=x\n";
  string_source source(menu);
  testing::string_sink cache;
  const check_report report = check_menu(source, cache);
  // An assertion, because the lines below index the findings and would read past the end of a
  // shorter list.
  ASSERT_EQ(report.findings.size(), 3u);
  EXPECT_EQ(report.findings[0].line, 2);  // the long line
  EXPECT_EQ(report.findings[1].line, 2);  // its rest, read as a key
  EXPECT_EQ(report.findings[2].line, 3);
  EXPECT_EQ(report.line_number, 3) << "the compile stops at its third line, the long one's rest";
  EXPECT_NE(report.findings[2].text.find("a compile reports it as line 4"), std::string::npos)
      << report.findings[2].text;
}

// A compile run through the checker has all it needs to say what a compile
// says: the whole outcome, the unrecognised key with it.
TEST(check_menu, carries_the_compiles_whole_outcome) {
  const std::string menu = "host h\nname=A\ntype=0\npath=/a\n: hi\nNMAE=B\ntitle=C\n";
  string_source source(menu);
  testing::string_sink cache;
  const check_report report = check_menu(source, cache);
  const run_outcome& outcome = report.compile_outcome();
  EXPECT_EQ(outcome.result, run_result::unrecognised_key);
  EXPECT_EQ(outcome.line_number, 6);
  EXPECT_EQ(outcome.unrecognised_key.view(), "nmae");
  // No port line is given, so the item gets port 70. The info line has "i" as its selector and
  // leaves host and port empty.
  EXPECT_EQ(cache.text.substr(0, report.cache_bytes), "0A\t/a\th\t70\r\nihi\ti\t\t\r\n");
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int count = 0; count < times; ++count) {
    all += text;
  }
  return all;
}

// However many findings a menu makes, the report keeps twenty of a kind and
// sums up the rest, and its counts are those of every finding.
TEST(check_menu, keeps_a_small_report_of_a_menu_with_many_findings) {
  // The NUL lines are built with an explicit length, since a plain literal would end at the NUL.
  // In the long line all 10000 pieces are unknown keys, the first one too: that makes 10000
  // errors, of which 20 are kept and 9980 summed up, beside one warning for the length.
  const struct {
    const char* name;
    std::string menu;
    std::size_t warnings;
    std::size_t errors;
    std::vector<std::string> last_findings;
  } cases[] = {
      {"nul_lines",
       repeated(std::string("\0\n", 2), 100000),
       100000,
       0,
       {"20: the line holds a NUL byte, and the rest of the line is ignored; remove it",
        "0: 99980 more findings like the one on line 20 are not shown"}},
      {"unrecognised_keys",
       repeated("nmae=x\n", 100000),
       0,
       100000,
       {"20: \"nmae\" is not a keyword (name, type, path, host, port, \":\"); did you mean "
        "\"name\"?",
        "0: 99980 more findings like the one on line 20 are not shown"}},
      // Each piece of 511 characters after the first is read as a key.
      {"one_line_of_five_megabytes",
       std::string(511 * 10000, 'x'),
       1,
       10000,
       {"1: \"" + std::string(511, 'x') +
            "\" is not a keyword (name, type, path, host, port, \":\"); it is this long "
            "line's text from character 512 on, read as a line of its own; a compile reports "
            "it as line 20; correct the key, or make the line a comment with \"#\"",
        "0: 9980 more findings like the one on line 1 are not shown"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    string_source source(c.menu);
    testing::string_sink cache;
    const check_report report = check_menu(source, cache);
    EXPECT_EQ(report.count(severity::warning), c.warnings);
    EXPECT_EQ(report.count(severity::error), c.errors);
    // The long line comes to exactly 22: twenty errors, the line that sums up the rest, and the
    // warning about its length.
    EXPECT_LE(report.findings.size(), 22u);
    std::vector<std::string> last;
    // If the report has fewer findings than expected, the unsigned difference wraps to a huge
    // index and the loop does not run. The comparison then fails on an empty list, and nothing is
    // read out of range.
    for (std::size_t index = report.findings.size() - c.last_findings.size();
         index < report.findings.size(); ++index) {
      last.push_back(std::to_string(report.findings[index].line) + ": " +
                     report.findings[index].text);
    }
    EXPECT_EQ(last, c.last_findings);
  }
}

// Records what it is told, as views valid only during the call, and finds
// something wrong with every item, as a check of links would.
class recording_listener : public item_listener {
 public:
  void item_written(const written_item& item, finding_list& findings) override {
    // Each part is copied into a string of its own, since the views must not be kept after the
    // call returns.
    items.push_back(std::string(item.type) + "|" + std::string(item.display_string) + "|" +
                    std::string(item.selector) + "|" + std::string(item.host) + "|" +
                    std::string(item.port) + "|" + std::to_string(item.line) + "|" +
                    (item.has_own_selector ? "own" : "carried"));
    // The kind is the same for every item, so all of these findings share one bound of twenty,
    // apart from the kinds the check itself reports.
    findings.add(finding_kind::other, severity::error, item.line,
                 "listened to " + std::string(item.display_string));
  }
  std::vector<std::string> items;
};

TEST(check_menu, tells_a_listener_of_every_item_written) {
  const std::string menu =
      "host h\npath /default\nname=First\ntype=1\n: text\nname=Second\ntype=0\n"
      "path=/second\nport=7070\nname=Third\ntype=0\n";
  string_source source(menu);
  testing::string_sink cache;
  recording_listener listener;
  const check_report report = check_menu(source, cache, &listener);
  EXPECT_EQ(listener.items, (std::vector<std::string>{"1|First|/default|h|70|3|carried",
                                                      "0|Second|/second|h|7070|6|own",
                                                      "0|Third|/second|h|70|10|carried"}));
  std::vector<std::string> findings;
  for (const finding& found : report.findings) {
    findings.push_back(std::to_string(found.line) + ": " + found.text);
  }
  EXPECT_EQ(findings,
            (std::vector<std::string>{
                "3: listened to First", "6: listened to Second",
                "10: the item \"Third\" has no path line of its own and takes the selector "
                "\"/second\" from line 8; add a path line after its name",
                "10: listened to Third"}))
      << "the listener's findings are sorted in with the check's own";
  EXPECT_EQ(report.count(severity::error), 3u);
  EXPECT_EQ(report.result, run_result::compiled) << "a listener's error fails no compile";
}

TEST(check_menu, holds_a_listeners_findings_to_the_same_bound) {
  const std::string menu = "host h\n" + repeated("name=Same\ntype=0\npath=/x\n", 30);
  string_source source(menu);
  testing::string_sink cache;
  recording_listener listener;
  const check_report report = check_menu(source, cache, &listener);
  EXPECT_EQ(listener.items.size(), 30u);
  EXPECT_EQ(report.count(severity::error), 30u);
  EXPECT_EQ(report.count(severity::warning), 29u) << "the display string used again";
  ASSERT_EQ(report.findings.size(), 42u);
  EXPECT_EQ(report.findings[40].text, "10 more findings like the one on line 59 are not shown");
  EXPECT_EQ(report.findings[41].text, "9 more findings like the one on line 62 are not shown");
}

// The null pointer means that no listener is told. Lines and texts are copied out, because the
// report ends with this function.
std::vector<std::string> findings_of(const std::string& menu, const check_settings& settings) {
  string_source source(menu);
  testing::string_sink cache;
  const check_report report = check_menu(source, cache, nullptr, settings);
  std::vector<std::string> findings;
  for (const finding& found : report.findings) {
    findings.push_back(std::to_string(found.line) + ": " + found.text);
  }
  return findings;
}

check_settings width_of(std::size_t columns) {
  check_settings settings;
  settings.width_limit = columns;
  return settings;
}

// The text measured is the one the cache gets, and the finding shows where
// a client of that width stops.
TEST(check_menu, warns_of_names_and_info_texts_wider_than_the_limit) {
  const std::string item_end = "\ntype=0\npath=/a\n";
  // Width is counted in columns, not bytes: a wide character takes two and a combining mark none.
  // With a limit of 4, three wide characters take 6 columns and the third is the first that does
  // not fit. With a limit of 2, "a" and a wide character need 3, so the cut falls before the wide
  // one. A name is measured after its cut to 128 bytes, and an info text after its leading spaces
  // are dropped.
  const struct {
    const char* name;
    std::string menu;
    std::size_t width;
    std::vector<std::string> findings;
  } cases[] = {
      {"name_at_the_limit", "host h\nname=0123456789" + item_end, 10, {}},
      {"name_one_column_over",
       "host h\nname=0123456789X" + item_end,
       10,
       {"2: the name is 11 columns wide, wider than 10: clients cut or wrap it from \"X\" on; "
        "shorten it"}},
      {"seventy_by_default",
       "host h\nname=" + std::string(70, 'n') + item_end + "name=" + std::string(71, 'm') +
           item_end,
       default_width_limit,
       {"5: the name is 71 columns wide, wider than 70: clients cut or wrap it from \"m\" on; "
        "shorten it"}},
      {"wide_characters_count_two",
       ": \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\n",
       4,
       {"1: the info text is 6 columns wide, wider than 4: clients cut or wrap it from "
        "\"\xe8\xaa\x9e\" on; shorten it, or break it into lines"}},
      {"a_wide_character_is_not_halved",
       ": a\xe6\x97\xa5\n",
       2,
       {"1: the info text is 3 columns wide, wider than 2: clients cut or wrap it from "
        "\"\xe6\x97\xa5\" on; shorten it, or break it into lines"}},
      {"combining_marks_count_none", ": Cafe\xcc\x81\n", 4, {}},
      {"the_info_text_as_written_without_its_lost_start",
       ":    abc\n",
       3,
       {"1: the info text loses its leading \"   \": spaces, tabs and \"=\" after the colon are "
        "dropped; start the text with another character"}},
      {"the_name_as_cut_to_its_field",
       "host h\nname=" + std::string(200, 'n') + item_end,
       127,
       {"2: the name is longer than 128 bytes and is cut to 128; shorten it",
        "2: the name is 128 columns wide, wider than 127: clients cut or wrap it from \"n\" on; "
        "shorten it"}},
      {"invalid_bytes_count_one_each_and_show_escaped",
       ": ab\xff\xfe\n",
       3,
       {"1: the line holds bytes that are not UTF-8, and the lines after it are not checked for "
        "more; clients today read menus as UTF-8: save the menu as UTF-8",
        "1: the info text is 4 columns wide, wider than 3: clients cut or wrap it from \"\\xfe\" "
        "on; shorten it, or break it into lines"}},
      {"selectors_hosts_and_comments_are_not_measured",
       "# " + std::string(100, 'c') + "\nhost " + std::string(100, 'h') +
           "\nname=A\ntype=0\npath=/" + std::string(100, 'p') + "\n",
       10,
       {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(findings_of(c.menu, width_of(c.width)), c.findings) << c.name;
  }
}

// Once is enough: a menu saved in Latin-1 would otherwise make a finding on
// every line with an accent.
TEST(check_menu, warns_once_of_a_menu_that_is_not_utf8) {
  const std::string warning =
      "the line holds bytes that are not UTF-8, and the lines after it are not checked for "
      "more; clients today read menus as UTF-8: save the menu as UTF-8";
  // 510 bytes of line, then a character of two: the first piece ends
  // inside it.
  const std::string split_character = "#" + std::string(509, 'x') + "\xc3\xa9 more\n";
  // The lengths given to std::string keep the NUL and the bytes after it in the menu. In the full
  // piece "#", 508 letters and the \xc3 make 510 bytes and the NUL is the 511th, so the character
  // is cut by the NUL and not by the split, and the warning is due.
  const struct {
    const char* name;
    std::string menu;
    std::vector<std::string> findings;
  } cases[] = {
      {"utf8", "# caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\x9d\n: na\xc3\xafve\n", {}},
      {"latin1_comment_then_more", "# ok\n# caf\xe9\n: \xff\n: \xe9t\xe9\n", {"2: " + warning}},
      {"after_a_carriage_return_line_feed", "# ok\r\n: d\xe9j\xe0\r\n", {"2: " + warning}},
      {"character_cut_by_the_line_end", ": ab\xc3\n: next\n", {"1: " + warning}},
      {"character_cut_by_a_nul",
       std::string(": ab\xc3\0\xa9\n", 8),
       {"1: the line holds a NUL byte, and the rest of the line is ignored; remove it",
        "1: " + warning}},
      // The piece is full, but its text ends at the NUL, inside the character.
      {"character_cut_by_a_nul_in_a_full_piece",
       "#" + std::string(508, 'x') + std::string("\xc3\0\xa9\n", 4),
       {"1: the line is longer than 510 characters; from character 512 on, it is read as a line "
        "of its own; break it into lines",
        "1: the line holds a NUL byte, and the rest of the line is ignored; remove it",
        "1: " + warning,
        "1: \"\\xa9\" is not a keyword (name, type, path, host, port, \":\"); it is this long "
        "line's text from character 512 on, read as a line of its own; a compile reports it as "
        "line 2; correct the key, or make the line a comment with \"#\""}},
      {"bytes_after_a_nul_are_not_read",
       std::string(": ab\0\xff\n", 7),
       {"1: the line holds a NUL byte, and the rest of the line is ignored; remove it"}},
      {"bytes_after_the_end_mark_are_not_read",
       ": ab\n\x1a\xff\n",
       {"2: text after the Ctrl-Z on this line is ignored, and so is every line after it; remove "
        "the Ctrl-Z or the text"}},
  };
  for (const auto& c : cases) {
    // The empty braces stand for the default settings, so the width limit is in force here too,
    // and the info texts must stay within it.
    EXPECT_EQ(findings_of(c.menu, {}), c.findings) << c.name;
  }
  // The rest of the long line is read as a key of its own, and the character
  // goes on into it.
  string_source source(split_character);
  testing::string_sink cache;
  const check_report report = check_menu(source, cache);
  // Here "#" and 509 letters fill 510 bytes, and the split falls between the two bytes of the
  // character. The menu itself is valid UTF-8, so neither piece may be blamed for a broken
  // character.
  for (const finding& found : report.findings) {
    EXPECT_NE(found.kind, finding_kind::not_utf8) << found.text;
  }
  EXPECT_EQ(report.findings.size(), 2u) << "the long line, and its rest as an unknown key";
}

TEST(check_menu, keeps_twenty_of_many_wide_lines) {
  // Each text is 80 columns wide, over the default limit of 70. Exactly 10000 warnings also shows
  // that info texts, unlike names, may repeat without a finding.
  const std::string menu = repeated(": " + std::string(80, 'w') + "\n", 10000);
  string_source source(menu);
  testing::string_sink cache;
  const check_report report = check_menu(source, cache);
  EXPECT_EQ(report.count(severity::warning), 10000u);
  ASSERT_EQ(report.findings.size(), 21u);
  EXPECT_EQ(report.findings[20].text, "9980 more findings like the one on line 20 are not shown");
}

TEST(shown, escapes_what_a_terminal_would_act_on) {
  // Valid UTF-8 stays as it is, except for control characters and the byte order mark, which are
  // escaped byte by byte. Quotes and backslashes get a backslash, so a literal "\x1b" in a menu
  // cannot be mistaken for an escaped byte. The literal with \x9b is split in two because C++
  // would read the "31" after it as more hex digits.
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain text", "plain text"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\x81", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\x81"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"tab\there", "tab\\x09here"},
      {std::string("nul\0", 4), "nul\\x00"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x9b"
       "31m",
       "c1 \\xc2\\x9b31m"},
      {"\xef\xbb\xbfmark", "\\xef\\xbb\\xbfmark"},
      {"lone \xff and \xc3", "lone \\xff and \\xc3"},
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"cut \xe2\x82", "cut \\xe2\\x82"},
      {"quote \" and back\\slash", "quote \\\" and back\\\\slash"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(c.text), c.shown) << c.text;
  }
}

TEST(cuts_a_character, only_inside_a_utf8_sequence) {
  // The position is where the second part would begin. The euro sign fills bytes 2 to 4, so a cut
  // at 3 or 4 divides it, while 2 lies just before it and 5 is the end of the text.
  const std::string euro = "ab\xe2\x82\xac";
  EXPECT_FALSE(cuts_a_character(euro, 2));
  EXPECT_TRUE(cuts_a_character(euro, 3));
  EXPECT_TRUE(cuts_a_character(euro, 4));
  EXPECT_FALSE(cuts_a_character(euro, 5));
  EXPECT_FALSE(cuts_a_character("abc", 1));
  EXPECT_FALSE(cuts_a_character("a\x80\x80", 2)) << "stray continuation bytes are no character";
}

}  // namespace
}  // namespace dirbake
