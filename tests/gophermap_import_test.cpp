/*
 * Pins down how a gophermap is split into lines, how a line is parsed, and how the import turns a
 * map into a menu plus a report of what differs. The import cases go through expect_import, which
 * imports a map, compiles the resulting menu and compares both the compiled cache and the findings
 * with literal text, so a change of wording fails here as well as a change of behaviour. Included
 * maps come from a table in memory, through listed_includes. One further test feeds pseudo-random
 * maps to the import and holds its warnings against those of the menu check.
 */
#include "site/import/gophermap_import.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "check/menu_check.h"
#include "site/import/gophermap_line.h"
#include "site/import/import_report.h"
#include "site/import/menu_lines.h"
#include "test_support.h"

namespace dirbake {
namespace {

// The expected lines use the notation that described() makes, so a mismatch prints as readable
// text. The input is a std::string, not a C string, because one case has a NUL in the middle.
struct reader_case {
  const char* name;
  std::string bytes;
  // Each line as "NUMBER:TEXT", with the flags that are set after it.
  std::vector<std::string> lines;
};

// Flags are appended in a fixed order, and the expected strings must follow it: a line cut at a
// NUL reads "1:ab nul", and one with no flag set is just "1:a".
std::string described(const gophermap_line& line) {
  std::string text = std::to_string(line.number) + ":" + std::string(line.text);
  text += line.cut_at_nul ? " nul" : "";
  text += line.cut_at_carriage_return ? " cr" : "";
  text += line.goes_on ? " goes_on" : "";
  text += line.continues ? " continues" : "";
  return text;
}

TEST(gophermap_reader, reads_lines_as_gophernicus_reads_them) {
  // A line holds at most 1022 bytes before it goes on as another. So 1100 bytes give 1022 and then
  // 78, both numbered 1, and the line after them is 2. At exactly 1022 the newline no longer fits,
  // which leaves an empty continuation. A carriage return right before the newline sets no flag,
  // since no text is dropped after it. The explicit length of 10 keeps the bytes after the NUL in
  // the input.
  const reader_case cases[] = {
      {"empty", "", {}},
      {"crlf_and_lf", "a\r\nb\nc", {"1:a", "2:b", "3:c"}},
      {"blank_lines", "\n\r\n", {"1:", "2:"}},
      {"text_after_the_last_carriage_return_is_dropped", "a\rb\rc\n", {"1:a\rb cr"}},
      {"nul_cuts_the_line", std::string("ab\0cd\tx\nz\n", 10), {"1:ab nul", "2:z"}},
      {"ctrl_z_is_a_byte_like_any",
       "a\x1a"
       "b\n",
       {"1:a\x1a"
        "b"}},
      {"long_line_goes_on_as_another",
       std::string(1100, 'x') + "\nz\n",
       {"1:" + std::string(1022, 'x') + " goes_on", "1:" + std::string(78, 'x') + " continues",
        "2:z"}},
      {"line_of_exactly_the_buffer_then_an_empty_one",
       std::string(1022, 'y') + "\n",
       {"1:" + std::string(1022, 'y') + " goes_on", "1: continues"}},
  };
  for (const reader_case& c : cases) {
    gophermap_reader reader(c.bytes);
    std::vector<std::string> lines;
    gophermap_line line;
    // Empty input must make the first call return false: the "empty" case expects no line at all,
    // while a lone newline counts as one blank line.
    while (reader.next(line)) {
      lines.push_back(described(line));
    }
    // Whole vectors are compared, so a surplus or missing line fails as surely as a wrong one. The
    // case name is printed because the rows share this one assertion.
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

TEST(gophermap_reader, counts_the_lines_it_has_not_read) {
  // The reader knows nothing of what "." means to a map: it is a line like the others here. After
  // two reads "b" and "c" remain, and "c" counts though no newline ends it. The import's report on
  // a stop line gives such a count of the lines left out.
  gophermap_reader reader("a\n.\nb\nc");
  gophermap_line line;
  ASSERT_TRUE(reader.next(line));
  ASSERT_TRUE(reader.next(line));
  EXPECT_EQ(reader.lines_left(), 2u);
}

// The rest is what follows the marker character. Info lines have no marker, so for them it is the
// whole line.
struct parse_case {
  std::string text;
  map_line_kind kind;
  std::string rest;
};

TEST(parse_map_line, goes_by_the_first_character_alone) {
  // The marker decides even when more text follows: ".foo" stops the map just as "." would, and
  // "~foo" is still a user list. A line such as "1NoSelector" has no tab, so it is info text and
  // keeps its "1".
  const parse_case cases[] = {
      {"# note", map_line_kind::comment, " note"},
      {"!Title", map_line_kind::title, "Title"},
      {"-secret.txt", map_line_kind::hidden_file, "secret.txt"},
      {":png=g", map_line_kind::type_for_extension, "png=g"},
      {"~", map_line_kind::user_list, ""},
      {"~foo", map_line_kind::user_list, "foo"},
      {"%", map_line_kind::virtual_host_list, ""},
      {"=inc", map_line_kind::include, "inc"},
      {"*", map_line_kind::listing, ""},
      {".foo", map_line_kind::stop, "foo"},
      {"", map_line_kind::info, ""},
      {"1NoSelector", map_line_kind::info, "1NoSelector"},
      {"   indented", map_line_kind::info, "   indented"},
  };
  for (const parse_case& c : cases) {
    const map_line line = parse_map_line(c.text);
    EXPECT_EQ(line.kind, c.kind) << c.text;
    EXPECT_EQ(line.text, c.rest) << c.text;
  }
}

// The has_ flags tell a field that is absent from one that is present but empty. The import
// depends on that difference: a missing port becomes the server's own, while an empty one becomes
// 0.
struct item_case {
  std::string text;
  std::string name;
  std::string selector;
  bool has_host;
  std::string host;
  bool has_port;
  std::string port;
};

TEST(parse_map_line, splits_an_item_at_its_tabs) {
  // A selector that is empty at the end of the line falls back to the name, but an empty selector
  // followed by another tab stays empty. One tab after the selector is enough to make a host field
  // present. Nothing after the port is split off: "70\t+" stays whole, and gophernicus_port later
  // reads 70 from it.
  const item_case cases[] = {
      {"1Name\tsel", "Name", "sel", false, "", false, ""},
      {"1Name\t", "Name", "Name", false, "", false, ""},
      {"1Name\t\thost\t70", "Name", "", true, "host", true, "70"},
      {"1Name\tsel\t", "Name", "sel", true, "", false, ""},
      {"1Name\tsel\th\t", "Name", "sel", true, "h", true, ""},
      {"1Name\tsel\th\t70\t+", "Name", "sel", true, "h", true, "70\t+"},
      {"1\t", "", "", false, "", false, ""},
  };
  for (const item_case& c : cases) {
    const map_line line = parse_map_line(c.text);
    // An ASSERT, since the item's fields mean nothing for a line of another kind.
    ASSERT_EQ(line.kind, map_line_kind::item) << c.text;
    EXPECT_EQ(line.item.type, c.text[0]) << c.text;
    EXPECT_EQ(line.item.name, c.name) << c.text;
    EXPECT_EQ(line.item.selector, c.selector) << c.text;
    EXPECT_EQ(line.item.has_host, c.has_host) << c.text;
    EXPECT_EQ(line.item.host, c.host) << c.text;
    EXPECT_EQ(line.item.has_port, c.has_port) << c.text;
    EXPECT_EQ(line.item.port, c.port) << c.text;
  }
}

TEST(gophernicus_text, reads_a_port_as_atoi_does) {
  // Leading blanks and a sign are accepted, and reading stops at the first character that is no
  // digit. Large values are narrowed to 32 bits: 99999999999 less 23 times 4294967296 is
  // 1215752191. Beyond 64 bits the value is first held at the largest or smallest long, whose low
  // 32 bits read as -1 or 0. The expected texts therefore assume a 64-bit long in the server.
  const std::pair<std::string, std::string> cases[] = {
      {"70", "70"},
      {"", "0"},
      {"abc", "0"},
      {"  71  ", "71"},
      {"70\t+", "70"},
      {"-5", "-5"},
      {"+8", "8"},
      {"7x", "7"},
      {"99999999999", "1215752191"},
      {"99999999999999999999", "-1"},
      {"-99999999999999999999", "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gophernicus_port(c.first), c.second) << c.first;
  }
}

TEST(gophernicus_text, converts_what_is_not_utf8_from_latin1) {
  // The choice between UTF-8 and Latin-1 is made sequence by sequence, not once for the whole
  // text, so the mixed case keeps its valid pair and converts only the lone byte. A converted byte
  // becomes two, which is why the result can be longer than the input.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xe9t\xe9", "\xc3\xa9t\xc3\xa9"},
      {"mixed \xc3\xa9 and \xe9", "mixed \xc3\xa9 and \xc3\xa9"},
      // A first byte whose continuation bytes do not all follow is Latin-1.
      {"\xe2\x82", "\xc3\xa2\xc2\x82"},
      // A continuation byte on its own is a Latin-1 character too.
      {"\x80\x80", "\xc2\x80\xc2\x80"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gophernicus_utf8(c.first), c.second) << c.first;
  }
  // Its buffer holds 1023 bytes.
  EXPECT_EQ(gophernicus_utf8(std::string(1022, '\xe9')).size(), 1022u);
}

TEST(gophernicus_text, counts_characters_as_it_cuts_them) {
  // A valid UTF-8 sequence counts once whatever its length, so six bytes make two characters in
  // the third line. Bytes that are not UTF-8 count one each, as they would after conversion from
  // Latin-1.
  EXPECT_EQ(gophernicus_characters("abc"), 3u);
  EXPECT_EQ(gophernicus_characters("\xc3\xa9t\xc3\xa9"), 3u);
  EXPECT_EQ(gophernicus_characters("\xe6\x97\xa5\xe6\x9c\xac"), 2u);
  EXPECT_EQ(gophernicus_characters("\xe9\xe9"), 2u);
}

// Includes by name; a name not listed is run by the server as a command.
class listed_includes : public include_source {
 public:
  explicit listed_includes(std::map<std::string, included_map> listed)
      : listed_(std::move(listed)) {}
  // Stands in for the real lookup and keeps its contract on size: a map within the budget comes
  // back whole, and a larger one comes back just long enough to show that it is too large.
  included_map fetch(std::string_view name, std::size_t budget) override {
    fetched.emplace_back(name);
    // The name is copied into a std::string because this map's find() takes its key type, and a
    // string_view does not convert to that implicitly.
    const auto found = listed_.find(std::string(name));
    if (found == listed_.end()) {
      // The third field is a phrase that the report places after "gophernicus", as in "gophernicus
      // hands date to the shell each time the menu is asked for". It has to read on from there.
      return {included_map::kind::program, "", "hands " + std::string(name) + " to the shell", ""};
    }
    // A copy, so that cutting it below leaves the listed map whole for later fetches. The same map
    // may be included many times in one import, each time with a smaller budget.
    included_map map = found->second;
    if (map.what == included_map::kind::map && map.bytes.size() > budget) {
      // One byte more than the budget, not the budget itself: at exactly the budget the importer
      // could not tell a cut map from one that just fits. With a budget of 10, a map of 50 bytes
      // comes back as 11.
      map.bytes.resize(budget + 1);
    }
    return map;
  }
  std::vector<std::string> fetched;

 private:
  std::map<std::string, included_map> listed_;
};

// The third field stays empty because it explains why an include is not read as a map, and this
// one is.
included_map plain_map(std::string bytes, std::string shown) {
  return {included_map::kind::map, std::move(bytes), "", std::move(shown)};
}

// The members from folder_selector on have defaults and stand last, so a row may stop after its
// report. A row that sets the width must also spell out the folder and the includes before it,
// since values are given by position.
struct import_case {
  const char* name;
  std::string gophermap;
  // The cache the new menu compiles to, line by line, without CR LF.
  std::vector<std::string> cache;
  // What is reported, each as "FILE:LINE: TEXT" with the file's index.
  std::vector<std::string> report;
  // It starts and ends with a slash, as the other folders used here do ("/phlog/", "/~alice/"):
  // the expected selectors are this text with the relative one put straight after it.
  std::string folder_selector = "/";
  std::map<std::string, included_map> includes = {};
  // The check's width, as --width gives it.
  std::size_t width_limit = default_width_limit;
};

// Splits a compiled cache so that a case can list its lines without their endings, yet still fails
// when an ending is missing. The text "a\r\nb" gives "a" and "b(no CR LF)", and empty text gives
// no lines.
std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      // The marker ends up in the compared text, so a last line without its ending can never equal
      // an expected one.
      lines.push_back(text.substr(start) + "(no CR LF)");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // Skips both bytes of the ending. After a final CR LF this reaches the end of the text, and
    // the loop stops without adding an empty line.
    start = end + 2;
  }
  return lines;
}

// The file index is 0 for the map being imported, and included maps count up from 1 in the order
// they are read. The findings stay in the report's own order, so the cases check that order too.
std::vector<std::string> reported(const import_report& report) {
  std::vector<std::string> lines;
  for (const import_finding& found : report.kept()) {
    lines.push_back(std::to_string(found.file) + ":" + std::to_string(found.line) + ": " +
                    found.text);
  }
  return lines;
}

// Returns void because a failed ASSERT leaves by a plain return. That ends only this function: the
// caller's loop goes on to the next case, and the trace below says which one failed.
void expect_import(const import_case& c) {
  SCOPED_TRACE(c.name);
  server_settings server;
  server.host = "my.host";
  // Deliberately not 70, so that a port taken from the server settings can be told from one
  // written in the map.
  server.port = "7070";
  server.folder_selector = c.folder_selector;
  listed_includes includes(c.includes);
  check_settings check;
  check.width_limit = c.width_limit;
  // The import gets the same check settings as dirbake --check would, because its findings
  // foretell what the check will warn of and at which width. The empty braces take the default
  // limits.
  const gophermap_import result = import_gophermap(c.gophermap, server, includes, {}, check);
  // Comes before the compile: an import that gave up has no full menu to compare.
  ASSERT_TRUE(result.complete);
  const testing::compiled_menu compiled = testing::compile_string(result.menu);
  // The menu text is printed with these failures because the rows show only the map and the
  // compiled result, not the step between them.
  EXPECT_EQ(compiled.outcome.result, run_result::compiled) << result.menu;
  EXPECT_EQ(crlf_lines(compiled.cache), c.cache) << result.menu;
  EXPECT_EQ(reported(result.report), c.report) << result.menu;
}

TEST(import_gophermap, gives_items_the_selector_host_and_port_gophernicus_sends) {
  // The presence of a host field decides, not its value: "rel" stays as it is even when the host
  // is the server's own or empty, while without a host the folder is put before it. Absolute
  // selectors and those with "URL:" stay as they are. "../up" is joined but not resolved. In the
  // last case the third item must return to my.host after two items on another host.
  const import_case cases[] = {
      {"relative_absolute_and_with_host",
       "1Sub\tsub\n1Abs\t/abs\n1Host\trel\tother.host\t71\n0Own\trel\tmy.host\t70\n"
       "hURL\tURL:http://example.org/\n",
       {"1Sub\t/sub\tmy.host\t7070", "1Abs\t/abs\tmy.host\t7070", "1Host\trel\tother.host\t71",
        "0Own\trel\tmy.host\t70", "hURL\tURL:http://example.org/\tmy.host\t7070"},
       {}},
      {"absent_and_empty_fields",
       "1EmptySel\t\n1\t\n0EmptyHostRel\trelsel\t\n0EmptyPort\tsel\th\t\n",
       {"1EmptySel\t/EmptySel\tmy.host\t7070", "1\t/\tmy.host\t7070",
        "0EmptyHostRel\trelsel\t\t7070", "0EmptyPort\tsel\th\t0"},
       {"0:3: gophernicus sends this item with an empty host; the menu does the same, and "
        "dirbake --check warns of it",
        "0:4: gophernicus sends this item with a port that is not a whole number from 1 to "
        "65535; the menu does the same, and dirbake --check warns of it"}},
      {"below_the_top",
       "1Up\t../up\n0Here\tnote.txt\n0Abs\t/x\n",
       {"1Up\t/phlog/../up\tmy.host\t7070", "0Here\t/phlog/note.txt\tmy.host\t7070",
        "0Abs\t/x\tmy.host\t7070"},
       {},
       "/phlog/"},
      {"a_users_folder",
       "0Plan\tplan.txt\n1Home\t/\n",
       {"0Plan\t/~alice/plan.txt\tmy.host\t7070", "1Home\t/\tmy.host\t7070"},
       {},
       "/~alice/"},
      {"the_host_carries_on_only_where_it_stays",
       "1A\ta\tfar.host\t70\n1B\tb\tfar.host\t70\n1C\tc\n",
       {"1A\ta\tfar.host\t70", "1B\tb\tfar.host\t70", "1C\t/c\tmy.host\t7070"},
       {}},
  };
  for (const import_case& c : cases) {
    expect_import(c);
  }
}

TEST(import_gophermap, writes_info_text_and_titles_as_gophernicus_sends_them) {
  // A line with no tab goes out whole as info text, so "1NoSel" keeps its digit. Titles and info
  // text both get type "i" but differ in the fields after it. Blanks are lost from the start of a
  // value only: in "1  Name" the type is "1" and the name shrinks to "Name", while its selector is
  // still taken from "sel".
  const import_case cases[] = {
      {"title_and_info",
       "!My Title\nHello\n\n1NoSel\n",
       {"iMy Title\tTITLE\tnull.host\t1", "iHello\ti\t\t", "i\ti\t\t", "i1NoSel\ti\t\t"},
       {}},
      {"latin1",
       "caf\xc3\xa9 \xe9t\xe9\n!Ti\xe9\n",
       {"icaf\xc3\xa9 \xc3\xa9t\xc3\xa9\ti\t\t", "iTi\xc3\xa9\tTITLE\tnull.host\t1"},
       {"0:1: the info text is not UTF-8: gophernicus takes its other bytes for Latin-1 and "
        "sends them as UTF-8, and so does the menu",
        "0:2: the title is not UTF-8: gophernicus takes its other bytes for Latin-1 and sends "
        "them as UTF-8, and so does the menu"}},
      {"leading_blanks",
       "   art\n =x\n1  Name\tsel\n",
       {"iart\ti\t\t", "ix\ti\t\t", "1Name\t/sel\tmy.host\t7070"},
       {"0:1: the info text starts with \"   \", which gophernicus sends; a menu value loses its "
        "leading spaces, tabs and \"=\", so the menu's starts after them",
        "0:2: the info text starts with \" =\", which gophernicus sends; a menu value loses "
        "its leading spaces, tabs and \"=\", so the menu's starts after them",
        "0:3: the name starts with \"  \", which gophernicus sends; a menu value loses its "
        "leading spaces, tabs and \"=\", so the menu's starts after them"}},
  };
  for (const import_case& c : cases) {
    expect_import(c);
  }
}

// The std::string constructor that repeats takes a single char, and the texts repeated here are
// several bytes long.
std::string times(std::size_t count, const std::string& text) {
  std::string all;
  for (std::size_t done = 0; done < count; ++done) {
    all += text;
  }
  return all;
}

// gophernicus cuts info text and titles at its width in characters, and
// clients cut or wrap what is wider than the check's limit in columns: one
// line says both for a line of the map.
TEST(import_gophermap, says_what_a_width_means_for_the_server_and_for_clients) {
  // One character that takes two columns. Forty of them are 40 characters, under the server's 67,
  // but 80 columns, over the check's 70, so only clients cut them.
  const std::string wide = "\xe6\x97\xa5";
  // The opposite: two characters in one column, the letter and a combining accent. Seventy of them
  // are 140 characters but 70 columns, so only the server cuts them.
  const std::string combined = "e\xcc\x81";
  // Both limits include their own value: 67 characters and 70 columns pass without a word, 68 and
  // 71 do not. Info text and titles are measured against both, item names against the columns
  // alone. The last two cases move the check's width to 100 and 20; the 67 stays put, as it
  // belongs to the server.
  const import_case cases[] = {
      {"wider_than_gophernicus_cuts_within_what_clients_show",
       std::string(68, 'w') + "\n" + std::string(67, 'v') + "\n",
       {"i" + std::string(68, 'w') + "\ti\t\t", "i" + std::string(67, 'v') + "\ti\t\t"},
       {"0:1: the info text has 68 characters: gophernicus cuts it to its width, 67 unless -w "
        "sets another (at most 200); the menu does not, and its 68 columns are within 70"}},
      {"wider_than_both",
       std::string(78, 'w') + "\n!" + std::string(71, 't') + "\n",
       {"i" + std::string(78, 'w') + "\ti\t\t",
        "i" + std::string(71, 't') + "\tTITLE\tnull.host\t1"},
       {"0:1: the info text has 78 characters: gophernicus cuts it to its width, 67 unless -w "
        "sets another (at most 200); the menu does not, and clients cut or wrap its 78 columns "
        "beyond 70; dirbake --check warns of it",
        "0:2: the title has 71 characters: gophernicus cuts it to its width, 67 unless -w sets "
        "another (at most 200); the menu does not, and clients cut or wrap its 71 columns "
        "beyond 70; dirbake --check warns of it"}},
      {"wide_characters_gophernicus_sends_whole",
       times(40, wide) + "\n1" + times(36, wide) + "\tx\n1" + times(35, wide) + "\tx\n",
       {"i" + times(40, wide) + "\ti\t\t", "1" + times(36, wide) + "\t/x\tmy.host\t7070",
        "1" + times(35, wide) + "\t/x\tmy.host\t7070"},
       {"0:1: the info text is 80 columns wide: gophernicus does not cut it to a width, nor does "
        "the menu, and clients cut or wrap it beyond 70; dirbake --check warns of it",
        "0:2: the name is 72 columns wide: gophernicus does not cut it to a width, nor does the "
        "menu, and clients cut or wrap it beyond 70; dirbake --check warns of it"}},
      // gophernicus counts a combining mark as a character; no client gives
      // it a column.
      {"combining_marks",
       times(70, combined) + "\n",
       {"i" + times(70, combined) + "\ti\t\t"},
       {"0:1: the info text has 140 characters: gophernicus cuts it to its width, 67 unless -w "
        "sets another (at most 200); the menu does not, and its 70 columns are within 70"}},
      {"names_gophernicus_never_cuts",
       "1" + std::string(71, 'n') + "\tx\n1" + std::string(70, 'n') + "\tx\n",
       {"1" + std::string(71, 'n') + "\t/x\tmy.host\t7070",
        "1" + std::string(70, 'n') + "\t/x\tmy.host\t7070"},
       {"0:1: the name is 71 columns wide: gophernicus does not cut it to a width, nor does the "
        "menu, and clients cut or wrap it beyond 70; dirbake --check warns of it"}},
      {"the_checks_width_as_given",
       std::string(78, 'w') + "\n1" + std::string(30, 'n') + "\tx\n",
       {"i" + std::string(78, 'w') + "\ti\t\t", "1" + std::string(30, 'n') + "\t/x\tmy.host\t7070"},
       {"0:1: the info text has 78 characters: gophernicus cuts it to its width, 67 unless -w "
        "sets another (at most 200); the menu does not, and its 78 columns are within 100"},
       "/",
       {},
       100},
      {"a_narrow_width",
       std::string(30, 'w') + "\n1" + std::string(30, 'n') + "\tx\n",
       {"i" + std::string(30, 'w') + "\ti\t\t", "1" + std::string(30, 'n') + "\t/x\tmy.host\t7070"},
       {"0:1: the info text is 30 columns wide: gophernicus does not cut it to a width, nor does "
        "the menu, and clients cut or wrap it beyond 20; dirbake --check warns of it",
        "0:2: the name is 30 columns wide: gophernicus does not cut it to a width, nor does the "
        "menu, and clients cut or wrap it beyond 20; dirbake --check warns of it"},
       "/",
       {},
       20},
  };
  for (const import_case& c : cases) {
    expect_import(c);
  }
}

// gophernicus converts info text from Latin-1 and sends everything else as
// it stands, as the menu does: each line of that kind is said, and the
// first line of the menu that is not UTF-8, of which a check warns, says
// so.
TEST(import_gophermap, says_which_text_clients_read_otherwise) {
  const import_case cases[] = {
      {"a_name_a_selector_and_info_text",
       "caf\xe9\n1Caf\xe9\tcaf\xe9\n1Na\xefve\tx\n",
       {"icaf\xc3\xa9\ti\t\t", "1Caf\xe9\t/caf\xe9\tmy.host\t7070", "1Na\xefve\t/x\tmy.host\t7070"},
       {"0:1: the info text is not UTF-8: gophernicus takes its other bytes for Latin-1 and "
        "sends them as UTF-8, and so does the menu",
        "0:2: the name is not UTF-8: gophernicus converts only info text from Latin-1, and sends "
        "it as it stands; so does the menu, while clients read it as UTF-8; dirbake --check "
        "warns of this line, the first of the menu that is not UTF-8",
        "0:2: the selector is not UTF-8: gophernicus converts only info text from Latin-1, and "
        "sends it as it stands; so does the menu, while clients read it as UTF-8",
        "0:3: the name is not UTF-8: gophernicus converts only info text from Latin-1, and sends "
        "it as it stands; so does the menu, while clients read it as UTF-8"}},
      {"a_comment_first",
       "#caf\xe9\n1Caf\xe9\tx\n#na\xefve\n",
       {"1Caf\xe9\t/x\tmy.host\t7070"},
       {"0:1: the line is not UTF-8, and the menu keeps it as it stands in a comment, which no "
        "client sees; dirbake --check warns of this line, the first of the menu that is not "
        "UTF-8",
        "0:2: the name is not UTF-8: gophernicus converts only info text from Latin-1, and sends "
        "it as it stands; so does the menu, while clients read it as UTF-8"}},
      {"a_host_and_an_info_line_gophernicus_takes_for_utf8",
       "1H\tx\th\xe9\t70\n\xed\xa0\x80\n",
       {"1H\tx\th\xe9\t70", "i\xed\xa0\x80\ti\t\t"},
       {"0:1: the host is not UTF-8: gophernicus converts only info text from Latin-1, and sends "
        "it as it stands; so does the menu, while clients read it as UTF-8; dirbake --check "
        "warns of this line, the first of the menu that is not UTF-8",
        "0:2: the info text holds bytes that gophernicus's looser test takes for UTF-8 and sends "
        "as they stand; so does the menu, while to clients they are not UTF-8"}},
  };
  for (const import_case& c : cases) {
    expect_import(c);
  }
}

TEST(import_gophermap, keeps_what_the_server_makes_when_asked_as_comments) {
  // The findings for "-" and ":" name the line of a "*" that comes after them, so they depend on
  // what follows in the map; without a "*" they have no effect and nothing is reported. An
  // ordinary comment brings no finding either. A "*" ends the map, so "never read" shows up in
  // neither the cache nor the report. In the stop case the count of 2 includes "C", which has no
  // newline.
  const import_case cases[] = {
      {"directives",
       "#comment\n-hidden.txt\n:png=g\n~\n%\n=date\n*\nnever read\n",
       {},
       {"0:2: gophernicus leaves \"hidden.txt\" out of the listing that the \"*\" on line 7 "
        "makes; the menu has no listing, and gets the line as a comment",
        "0:3: gophernicus sets the type of files by their ending in the listing that the \"*\" "
        "on line 7 makes; the menu has no listing, and gets the line as a comment",
        "0:4: gophernicus lists the users who have a folder of their own here, each time the "
        "menu is asked for; the menu gets the line as a comment",
        "0:5: gophernicus lists the virtual hosts it serves here, each time the menu is asked "
        "for; the menu gets the line as a comment",
        "0:6: gophernicus hands date to the shell each time the menu is asked for, and reads "
        "what it prints as a map; the menu gets the line as a comment",
        "0:7: gophernicus lists the folder's files and folders here, each time the menu is "
        "asked for; the menu gets the line as a comment"}},
      {"listing_settings_without_a_listing", "-hidden.txt\n:png=g\nText\n", {"iText\ti\t\t"}, {}},
      {"stop",
       "A\n.foo\nB\nC",
       {"iA\ti\t\t"},
       {"0:2: gophernicus ends the map at a line that starts with \".\", and never reads the 2 "
        "lines after it; the menu leaves them out"}},
  };
  for (const import_case& c : cases) {
    expect_import(c);
  }
}

TEST(import_gophermap, includes_a_map_in_its_place) {
  const import_case cases[] = {
      {"an_include_ends_at_its_own_star_or_dot",
       "=inc\nafter\n=dot\nlast\n",
       {"iinc line\ti\t\t", "1Rel\t/r\tmy.host\t7070", "iafter\ti\t\t", "ibefore dot\ti\t\t",
        "ilast\ti\t\t"},
       {},
       "/",
       {{"inc", plain_map("inc line\n1Rel\tr\n*\nafter star\n", "inc")},
        {"dot", plain_map("before dot\n.\nafter dot\n", "dot")}}},
      {"findings_name_the_included_map",
       "=inc\n",
       {"iindented\ti\t\t"},
       {"1:1: the info text starts with \" \", which gophernicus sends; a menu value loses its "
        "leading spaces, tabs and \"=\", so the menu's starts after them"},
       "/",
       {{"inc", plain_map(" indented\n", "inc")}}},
      {"a_map_left_out",
       "=/etc/motd\n",
       {},
       {"0:1: gophernicus includes \"/etc/motd\" here, but the import does not read it: it lies "
        "outside the site; the menu gets the line as a comment"},
       "/",
       {{"/etc/motd", {included_map::kind::left_out, "", "it lies outside the site", ""}}}},
      {"four_levels_deep_and_no_deeper",
       "=self\n",
       {"ideep\ti\t\t", "ideep\ti\t\t", "ideep\ti\t\t", "ideep\ti\t\t"},
       {"4:2: gophernicus includes maps only 4 levels deep, so it ignores this line; the menu "
        "gets it as a comment"},
       "/",
       {{"self", plain_map("deep\n=self\n", "self")}}},
  };
  for (const import_case& c : cases) {
    expect_import(c);
  }
}

TEST(import_gophermap, says_what_the_menu_cannot_hold) {
  const std::string long_name(140, 'n');
  // Both selectors start with a slash, so no folder is put before them and their lengths in the
  // menu are exactly 506 and 507: the longest that a menu holds, and one byte more.
  const std::string selector_506 = "/" + std::string(505, 's');
  const std::string selector_507 = "/" + std::string(506, 's');
  // Something that can be shortened without changing where the item leads is shortened; otherwise
  // the whole item becomes a comment. The 140-byte name is cut to 128, and its width is measured
  // after the cut, so the finding says 128 columns. "0Longer", a tab and 507 bytes make 515, and
  // the comment keeps 508 of them. The port is converted before it is measured: 99999999999
  // becomes ten digits, over the limit of 6.
  const import_case cases[] = {
      {"ctrl_z_and_carriage_return",
       "a\x1a"
       "b\nc\rd\re\n",
       {"iab\ti\t\t", "icd\ti\t\t"},
       {"0:1: the info text holds a Ctrl-Z, which gophernicus sends; a Ctrl-Z would end the "
        "menu, so the menu leaves it out",
        "0:2: gophernicus ignores the line from its last carriage return on; so does the menu",
        "0:2: the info text holds a carriage return, which gophernicus sends; a menu drops "
        "carriage returns, so the menu leaves it out"}},
      {"nul",
       std::string("ab\0cd\n", 6),
       {"iab\ti\t\t"},
       {"0:1: the line holds a NUL byte, and gophernicus ignores the rest of the line; so does "
        "the menu"}},
      {"long_name",
       "1" + long_name + "\tx\n",
       {"1" + std::string(128, 'n') + "\t/x\tmy.host\t7070"},
       {"0:1: the name is 140 bytes long; a menu holds 128 bytes of it, so the menu keeps its "
        "first 128",
        "0:1: the name is 128 columns wide: gophernicus does not cut it to a width, nor does the "
        "menu, and clients cut or wrap it beyond 70; dirbake --check warns of it"}},
      {"selector_that_fills_a_menu_line",
       "0Long\t" + selector_506 + "\n",
       {"0Long\t" + selector_506 + "\tmy.host\t7070"},
       {"0:1: the selector is 506 bytes long, which fills its menu line to 511 characters: the "
        "compile keeps it whole, though dirbake --check warns that the line is long"}},
      {"selector_too_long_for_a_menu",
       "0Longer\t" + selector_507 + "\n",
       {},
       {"0:1: a menu cannot hold this item as gophernicus sends it: the selector is 507 bytes "
        "long, and a menu holds 506 bytes of it; the menu keeps the line as a comment",
        "0:1: the line is 515 bytes long; its comment keeps the first 508, as a menu line holds "
        "510 characters"}},
      {"host_with_blanks_and_a_port_too_long",
       "1H\tsel\t  h\t70\n1P\tsel\th\t99999999999\n",
       {},
       {"0:1: a menu cannot hold this item as gophernicus sends it: the host starts with \"  \", "
        "which a menu value loses; the menu keeps the line as a comment",
        "0:2: a menu cannot hold this item as gophernicus sends it: the port \"1215752191\" is "
        "longer than the 6 characters a menu holds; the menu keeps the line as a comment"}},
      {"type_that_is_a_blank",
       " Name\tsel\n",
       {},
       {"0:1: a menu cannot hold this item as gophernicus sends it: the type \" \" is a "
        "character a menu value loses; the menu keeps the line as a comment"}},
  };
  for (const import_case& c : cases) {
    expect_import(c);
  }
}

TEST(import_gophermap, leaves_nothing_for_a_check_to_find_unsaid) {
  // Two items count as duplicates by their name alone, though their selectors differ. The import
  // drops and renames nothing: all three items reach the cache, and the second and third are
  // reported.
  const import_case cases[] = {
      {"duplicates_and_unknown_types",
       "0Same\ta\n0Same\tb\nxOdd\tc\n",
       {"0Same\t/a\tmy.host\t7070", "0Same\t/b\tmy.host\t7070", "xOdd\t/c\tmy.host\t7070"},
       {"0:2: gophernicus sends this item with the name of an item above it; the menu does the "
        "same, and dirbake --check warns of it",
        "0:3: gophernicus sends this item with a type that is no Gopher item type; the menu "
        "does the same, and dirbake --check warns of it"}},
  };
  for (const import_case& c : cases) {
    expect_import(c);
  }
}

TEST(import_gophermap, gives_up_on_a_map_beyond_its_limits) {
  server_settings server;
  server.host = "my.host";
  // Includes itself twice, so the four-level limit alone still allows 1 + 2 + 4 + 8 = 15 readings
  // of 613 bytes, about 9 KB. Under a limit of 4096 bytes the seventh reading is the one too many.
  listed_includes includes(
      {{"self", plain_map(std::string(600, 'x') + "\n=self\n=self\n", "self")}});
  import_limits limits;
  limits.most_bytes_read = 4096;
  EXPECT_FALSE(import_gophermap("=self\n", server, includes, limits).complete);
  // The map handed in counts towards the limit as well: 5000 bytes are too many with no include at
  // all.
  EXPECT_FALSE(import_gophermap(std::string(5000, 'x'), server, includes, limits).complete);
  limits.most_menu_bytes = 100;
  // Raised so that reading can no longer be what stops the import. The map is only about 300 bytes
  // long, and its menu alone exceeds 100.
  limits.most_bytes_read = 1 << 20;
  EXPECT_FALSE(
      import_gophermap(std::string(300, 'x') + "\ny\nz\n", server, includes, limits).complete);
}

// Maps made of the pieces that trouble a menu most, in any order, at the
// usual width and a narrow one: every menu an import writes compiles, and
// a check of it, at the same width, finds nothing the import did not say
// first, in the map's own terms: the lines of the map that the check's
// findings come from are the lines whose reports say that dirbake --check
// warns, one for each finding.
TEST(import_gophermap, writes_menus_that_compile_and_leave_a_check_nothing_new) {
  // The newline is listed three times so that maps break into lines more often. The NUL is built
  // with a length because a plain "\0" literal would make an empty string. The long pieces push
  // names and selectors past the limits of a menu, and "=inc" brings in findings from a second
  // file.
  const std::vector<std::string> pieces = {"1",
                                           "0",
                                           "i",
                                           "x",
                                           " ",
                                           "  ",
                                           "\t",
                                           "=",
                                           "!",
                                           "#",
                                           "*",
                                           ".",
                                           "~",
                                           "-",
                                           ":",
                                           "Name",
                                           "sel",
                                           "/abs",
                                           "URL:",
                                           "h",
                                           "70",
                                           "abc",
                                           "\x1a",
                                           "\r",
                                           std::string(1, '\0'),
                                           "\xe9",
                                           "\xc3\xa9",
                                           "\xe6\x97\xa5",
                                           "e\xcc\x81",
                                           "\xed\xa0\x80",
                                           "\n",
                                           "\n",
                                           "\n",
                                           std::string(40, 'w'),
                                           std::string(130, 'n'),
                                           std::string(300, 's'),
                                           "=inc"};
  // Its lines start with blanks, use a name that is bound to repeat when the map is included
  // twice, and leave host and port present but empty.
  listed_includes includes({{"inc", plain_map("  Included\n0Same\t\t\t\n", "inc")}});
  server_settings server;
  server.host = "my.host";
  // A fixed seed gives the same 4000 maps on each run, so a failure can be repeated. Changing the
  // pieces or the number of calls to next() changes the maps that follow.
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    // Unsigned arithmetic wraps at 32 bits by definition, which this generator relies on. The low
    // 8 bits are shifted out because in a generator of this form they repeat after very few steps.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xffffu;
  };
  std::size_t findings_seen = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string map;
    const unsigned length = 1 + next() % 40;
    for (unsigned piece = 0; piece < length; ++piece) {
      map += pieces[next() % pieces.size()];
    }
    check_settings check;
    // Alternates between the usual width and 20, which makes even short names and info text too
    // wide and so exercises the width findings far more often.
    check.width_limit = round % 2 == 0 ? default_width_limit : 20;
    const gophermap_import result = import_gophermap(map, server, includes, {}, check);
    // A failure here or in the other ASSERTs of the loop ends the whole test, as they stand in its
    // body. The comparison at the end of a round is an EXPECT, so later rounds still run.
    ASSERT_TRUE(result.complete);
    const testing::compiled_menu compiled = testing::compile_string(result.menu);
    ASSERT_EQ(compiled.outcome.result, run_result::compiled)
        << ::testing::PrintToString(map) << "\n"
        << result.menu;
    testing::string_sink cache;
    // Made from the menu text itself, not from the compiled result: the check reads the source and
    // reports its line numbers.
    string_source source(result.menu);
    const check_report checked = check_menu(source, cache, nullptr, check);
    // A multiset, because one line of the map can lead to several findings of the check, and the
    // import must have announced as many. A plain set would let one announcement stand for two.
    std::multiset<std::pair<std::size_t, long long>> found_by_the_check;
    for (const finding& found : checked.findings) {
      ++findings_seen;
      // The line is used as a 1-based index below, so zero or less would reach before the start of
      // menu_sources.
      ASSERT_GT(found.line, 0) << found.text;
      ASSERT_LE(found.line, static_cast<long long>(result.menu_sources.size()));
      const menu_source& from = result.menu_sources[static_cast<std::size_t>(found.line - 1)];
      found_by_the_check.emplace(from.file, from.line);
    }
    std::multiset<std::pair<std::size_t, long long>> said_to_be_found;
    // The report keeps no more than 20 findings of a kind, so this comparison works only while the
    // maps stay short. Much longer ones could have warnings that are counted but not kept, and the
    // two sets would differ.
    for (const import_finding& said : result.report.kept()) {
      // The reader of the report knows the map and not the menu's line numbers, so a finding may
      // not refer to a line of the menu by number.
      EXPECT_EQ(said.text.find("dirbake --check warns of line"), std::string::npos) << said.text;
      EXPECT_EQ(said.text.find("dirbake --check warns of the menu"), std::string::npos)
          << said.text;
      // Any mention of the command counts as an announcement of one warning. A finding that named
      // it for some other reason would upset the count.
      if (said.text.find("dirbake --check") != std::string::npos) {
        said_to_be_found.emplace(said.file, said.line);
      }
    }
    EXPECT_EQ(said_to_be_found, found_by_the_check)
        << ::testing::PrintToString(map) << "\n"
        << result.menu << "\n"
        << ::testing::PrintToString(reported(result.report));
  }
  // The pieces make findings of the check: the comparison is not empty.
  EXPECT_GT(findings_seen, 1000u);
}

TEST(import_report, keeps_a_few_of_each_kind_and_counts_the_rest) {
  import_report report;
  // Three more than the 20 kept of a kind. The finding of another kind added after them is still
  // kept, which shows that the limit applies to each kind separately: 20 + 1 = 21 kept, out of 24
  // in all.
  for (int line = 1; line <= 23; ++line) {
    report.add(0, line, import_note::blanks_lost, "lost");
  }
  report.add(1, 4, import_note::converted, "converted");
  EXPECT_EQ(report.total(), 24u);
  EXPECT_EQ(report.kept().size(), 21u);
  // The names are looked up by the file index given to add(), so index 1 prints as site/inc.
  const std::string lines = report.lines({"site/gophermap", "site/inc"});
  EXPECT_NE(lines.find("site/gophermap:20: warning: lost\n"), std::string::npos);
  EXPECT_EQ(lines.find("site/gophermap:21:"), std::string::npos);
  EXPECT_NE(lines.find("site/inc:4: warning: converted\n"), std::string::npos);
  // The note on what is left out points to the last line shown, 20, and counts the other 3. The
  // closing sum gives all 23, shown or not.
  EXPECT_NE(lines.find("site/gophermap: warning: 3 more lines like site/gophermap:20 are not "
                       "shown\n"),
            std::string::npos);
  EXPECT_NE(lines.find("site/gophermap: warning: in all, 23 lines lose their leading blanks\n"),
            std::string::npos);
}

}  // namespace
}  // namespace dirbake
