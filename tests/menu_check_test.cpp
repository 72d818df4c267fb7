#include "check/menu_check.h"

#include <dirent.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/shown_text.h"
#include "test_support.h"

namespace dirbake {
namespace {

std::vector<std::string> corpus_menus() {
  std::vector<std::string> menus;
  const std::string folder = DIRBAKE_FUZZ_CORPUS;
  if (DIR* listing = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(listing)) {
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
  static const char* const starts[] = {
      "name=", "Type ", "path\t", "HOST=", "port =",   ": ",
      ":=",    "#",     "nmae=",  "=",     "  name  ", "\xef\xbb\xbfhost "};
  static const char bytes[] = {'a', 'Z', ' ', '\t', '=', '\r', '\0', '\x1a', '\xc3', '\xa9', '/'};
  std::vector<std::string> menus;
  unsigned state = 99;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7fff;
  };
  for (int menu_number = 0; menu_number < 300; ++menu_number) {
    std::string menu;
    for (unsigned line = next() % 40; line > 0; --line) {
      menu += starts[next() % (sizeof starts / sizeof starts[0])];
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
  ASSERT_FALSE(menus.empty()) << "no fuzz corpus at " << DIRBAKE_FUZZ_CORPUS;
  for (std::string& menu : random_menus()) {
    menus.push_back(std::move(menu));
  }
  for (const std::string& menu : menus) {
    const testing::compiled_menu compiled = testing::compile_string(menu);
    string_source source(menu);
    testing::string_sink cache;
    const check_report report = check_menu(source, cache);
    ASSERT_EQ(report.result, compiled.outcome.result) << menu;
    EXPECT_EQ(report.line_number, compiled.outcome.line_number) << menu;
    EXPECT_EQ(report.unrecognised_key.view(), compiled.outcome.unrecognised_key.view()) << menu;
    EXPECT_TRUE(cache.text.substr(0, report.cache_bytes) == compiled.cache) << menu;
    EXPECT_EQ(report.count(severity::error) > 0, compiled.outcome.result != run_result::compiled)
        << menu;
  }
}

TEST(check_menu, counts_lines_as_an_editor_does) {
  const std::string menu = "host h\n#" + std::string(599, 'x') + "\r\nnmae=x\n";
  string_source source(menu);
  testing::string_sink cache;
  const check_report report = check_menu(source, cache);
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
    EXPECT_LE(report.findings.size(), 22u);
    std::vector<std::string> last;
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
    items.push_back(std::string(item.type) + "|" + std::string(item.display_string) + "|" +
                    std::string(item.selector) + "|" + std::string(item.host) + "|" +
                    std::string(item.port) + "|" + std::to_string(item.line) + "|" +
                    (item.has_own_selector ? "own" : "carried"));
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

TEST(shown, escapes_what_a_terminal_would_act_on) {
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
