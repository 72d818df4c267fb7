// The bounded list of a menu's findings: what it keeps, what it counts, the
// order it gives them in and the lines that sum up the rest.
#include "check/finding_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dirbake {
namespace {

// A flat copy of the four fields of a finding that the tests look at, so that whole lists can be
// compared in one expectation.
struct shown_finding {
  long long line;
  severity level;
  std::string text;
  finding_kind kind;
  // The kind takes part too: two findings with the same words on the same line still differ if
  // they were filed under different kinds.
  bool operator==(const shown_finding& other) const {
    return line == other.line && level == other.level && text == other.text && kind == other.kind;
  }
};

// GoogleTest prints a failed comparison through this operator. The kind appears as its
// enumerator's number.
std::ostream& operator<<(std::ostream& out, const shown_finding& found) {
  return out << found.line << (found.level == severity::error ? " error " : " warning ")
             << static_cast<int>(found.kind) << " " << found.text;
}

// Copies in the list's own iteration order, so comparing two results checks the order as well as
// the contents.
std::vector<shown_finding> listed(const finding_list& findings) {
  std::vector<shown_finding> shown;
  for (const finding& found : findings) {
    shown.push_back({found.line, found.level, found.text, found.kind});
  }
  return shown;
}

void add_numbered(finding_list& findings, finding_kind kind, severity level, long long first_line,
                  int count) {
  for (int index = 0; index < count; ++index) {
    findings.add(kind, level, first_line + index, "finding " + std::to_string(index + 1));
  }
}

TEST(finding_list, keeps_twenty_of_a_kind_and_counts_them_all) {
  finding_list findings;
  add_numbered(findings, finding_kind::nul_byte, severity::warning, 1, 25);
  // The bound holds for each kind by itself: these three are kept although the kind before them
  // has already gone past twenty.
  add_numbered(findings, finding_kind::unrecognised_key, severity::error, 100, 3);
  findings.sort_and_sum_up();

  std::vector<shown_finding> expected;
  for (int index = 0; index < 20; ++index) {
    expected.push_back({index + 1, severity::warning, "finding " + std::to_string(index + 1),
                        finding_kind::nul_byte});
  }
  for (int index = 0; index < 3; ++index) {
    expected.push_back({100 + index, severity::error, "finding " + std::to_string(index + 1),
                        finding_kind::unrecognised_key});
  }
  expected.push_back({0, severity::warning, "5 more findings like the one on line 20 are not shown",
                      finding_kind::nul_byte});
  EXPECT_EQ(listed(findings), expected);
  // The count takes in the five findings that were dropped but not the sum, hence 25 and not 20 or
  // 21.
  EXPECT_EQ(findings.count(severity::warning), 25u);
  EXPECT_EQ(findings.count(severity::error), 3u);
}

TEST(finding_list, sums_up_in_words_that_fit_the_count) {
  const struct {
    int found;
    long long first_line;
    const char* sum;
  } cases[] = {
      {21, 1, "1 more finding like the one on line 20 is not shown"},
      {22, 1, "2 more findings like the one on line 20 are not shown"},
      {1020, 7, "1000 more findings like the one on line 26 are not shown"},
      {21, 0, "1 more finding about the file as a whole is not shown"},
  };
  for (const auto& c : cases) {
    finding_list findings;
    for (int index = 0; index < c.found; ++index) {
      findings.add(finding_kind::other, severity::error,
                   c.first_line == 0 ? 0 : c.first_line + index, "alike");
    }
    findings.sort_and_sum_up();
    // Stops the test here on a wrong size, since index 20 below, the sum's place after the twenty
    // kept, would otherwise be out of range.
    ASSERT_EQ(findings.size(), 21u);
    EXPECT_EQ(findings[20].text, c.sum);
    EXPECT_EQ(findings[20].line, 0);
    EXPECT_EQ(findings[20].level, severity::error) << "a sum has the level of its kind";
    EXPECT_EQ(findings.count(severity::error), static_cast<std::size_t>(c.found))
        << "the sum itself is not counted";
  }
}

// Findings of an item come when it is written, after the lines below its
// name; the list puts them back in the order of the lines, and the sums,
// which name no line, after them all, in the order of the lines they point
// to.
TEST(finding_list, gives_an_editors_order_and_the_sums_last) {
  finding_list findings;
  findings.add(finding_kind::value_cut, severity::warning, 9, "cut");
  findings.add(finding_kind::empty_host, severity::warning, 4, "first on 4");
  findings.add(finding_kind::out_of_memory, severity::error, 0, "whole file");
  findings.add(finding_kind::type_missing, severity::warning, 4, "second on 4");
  add_numbered(findings, finding_kind::tab_in_value, severity::warning, 50, 21);
  add_numbered(findings, finding_kind::long_line, severity::warning, 20, 21);
  findings.sort_and_sum_up();

  // Four single findings at 0 to 3, twenty long lines at 4 to 23, twenty tabs at 24 to 43, then
  // the two sums.
  ASSERT_EQ(findings.size(), 4u + 20 + 20 + 2);
  EXPECT_EQ(findings[0].text, "whole file");
  EXPECT_EQ(findings[1].text, "first on 4");
  EXPECT_EQ(findings[2].text, "second on 4");
  EXPECT_EQ(findings[3].text, "cut");
  EXPECT_EQ(findings[4].line, 20);
  EXPECT_EQ(findings[43].line, 69);
  EXPECT_EQ(findings[44].text, "1 more finding like the one on line 39 is not shown");
  EXPECT_EQ(findings[44].kind, finding_kind::long_line);
  EXPECT_EQ(findings[45].text, "1 more finding like the one on line 69 is not shown");
  EXPECT_EQ(findings[45].kind, finding_kind::tab_in_value);

  const std::vector<shown_finding> once = listed(findings);
  findings.sort_and_sum_up();
  EXPECT_EQ(listed(findings), once) << "a second call adds no sums";
}

// A menu linked to /dev/zero makes findings without end: one that is only
// counted must cost no text.
TEST(finding_list, makes_the_text_of_a_kept_finding_only) {
  finding_list findings;
  int texts_made = 0;
  for (int index = 0; index < 1000; ++index) {
    // The text is handed over as a callable, and the counter shows how often the list calls it.
    findings.add(finding_kind::nul_byte, severity::warning, index + 1, [&texts_made] {
      ++texts_made;
      return std::string("made");
    });
  }
  EXPECT_EQ(texts_made, 20);
  EXPECT_EQ(findings.count(severity::warning), 1000u);
}

TEST(finding_list, takes_a_whole_finding_under_the_same_bound) {
  finding_list findings;
  for (int index = 0; index < 30; ++index) {
    findings.push_back({index + 1, severity::error, "pushed", finding_kind::menu_unreadable});
  }
  findings.push_back({0, severity::error, "no kind named"});
  findings.sort_and_sum_up();
  // Twenty kept of the thirty, the one without a kind, and one sum.
  ASSERT_EQ(findings.size(), 22u);
  EXPECT_EQ(findings[0].kind, finding_kind::other);
  EXPECT_EQ(findings[21].text, "10 more findings like the one on line 20 are not shown");
  EXPECT_EQ(findings.count(severity::error), 31u);
  EXPECT_EQ(findings.count(severity::warning), 0u);
}

}  // namespace
}  // namespace dirbake
