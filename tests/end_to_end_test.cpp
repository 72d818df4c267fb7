// Runs the built dirbake, with no arguments, in a fresh scratch directory for
// every case of one table, and compares its console output, its exit status
// and the cache it leaves, byte for byte.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "end_to_end_support.h"
#include "program_runner.h"
#include "test_support.h"

namespace {

using dirbake::testing::after_banner;
using dirbake::testing::describe;
using dirbake::testing::environment;
using dirbake::testing::file_kind;
using dirbake::testing::file_state;
using dirbake::testing::judge_stderr;
using dirbake::testing::lay_down;
using dirbake::testing::look_at;
using dirbake::testing::program_result;
using dirbake::testing::read_file;
using dirbake::testing::run_program;
using dirbake::testing::same;
using dirbake::testing::scratch_directory;
using dirbake::testing::windows_program;
using dirbake::testing::with_console_line_breaks;

struct end_to_end_case {
  const char* name;
  file_state menu;
  file_state cache_before;
  // The console text after the banner, with "\n" for each line break.
  std::string console;
  file_state cache_after;
  std::vector<std::string> arguments = {};
  // Needs a program that sees this system as POSIX does. A Windows program
  // run by wine can write to a link to /dev/full, and fails as it should,
  // but cannot delete such a link afterwards.
  bool posix_only = false;
  // Made only when the case runs, in place of `menu` and `cache_after`: too
  // large to hold in every test process, which holds the whole table.
  std::string (*make_menu)() = nullptr;
  std::string (*make_cache_after)() = nullptr;
};

std::ostream& operator<<(std::ostream& out, const end_to_end_case& c) {
  return out << c.name;
}

std::string repeated(const std::string& text, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) {
    result += text;
  }
  return result;
}

const std::string walkthrough =
    "# Main menu\nhost localhost\n: Welcome\n\nName=About this server\npath=0/about\n"
    "name = Software\npath= 1/soft\nport=71\n";
const std::string walkthrough_cache =
    "iWelcome\ti\t\t\r\n0About this server\t0/about\tlocalhost\t70\r\n"
    "1Software\t1/soft\tlocalhost\t71\r\n";

std::string with_crlf(const std::string& text) {
  std::string converted;
  for (char byte : text) {
    converted += byte == '\n' ? "\r\n" : std::string(1, byte);
  }
  return converted;
}

std::string many_items_menu(int items) {
  std::string menu = "host gopher.example\n";
  for (int item = 0; item < items; ++item) {
    menu += "name=Item " + std::to_string(item) + "\npath=0/files/" + std::to_string(item) + "\n";
  }
  return menu;
}

const std::string earlier_cache = "ian earlier run\ti\t\t\r\n";

// Lines of keywords followed by random bytes: NULs, lone CRs, bytes above
// 0x7F, then a Ctrl-Z and more garbage that must never be read.
std::string garbage_menu() {
  static const char* const starts[] = {"# ", ": ", "name=", "path=", "type=", "host=", "port="};
  unsigned state = 12345;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7fff;
  };
  std::string menu;
  for (int line = 0; line < 3000; ++line) {
    menu += starts[next() % 7];
    for (unsigned length = next() % 400; length > 0; --length) {
      const char byte = static_cast<char>(next() & 0xff);
      menu += (byte == '\n' || byte == '\x1a') ? '\r' : byte;
    }
    menu += next() % 4 == 0 ? "\r\n" : "\n";
  }
  menu += "\x1a";
  for (int byte = 0; byte < 5000; ++byte) {
    menu += static_cast<char>(next() & 0xff);
  }
  return menu;
}

// What the rules give for a menu, as the core library compiles it.
std::string console_for(const dirbake::run_outcome& outcome) {
  switch (outcome.result) {
    case dirbake::run_result::compiled:
      return "Compiled " + std::to_string(outcome.line_number) + " lines.\n";
    case dirbake::run_result::unrecognised_key:
      return "Fatal error on line " + std::to_string(outcome.line_number) + ": " +
             std::string(outcome.unrecognised_key.view()) + "?\n";
    default:
      return "unexpected outcome";
  }
}

end_to_end_case as_the_rules_give(const char* name, std::string menu) {
  const dirbake::testing::compiled_menu compiled = dirbake::testing::compile_string(menu);
  const bool kept = compiled.outcome.result == dirbake::run_result::compiled;
  return {name, file_state::file(std::move(menu)), file_state::file(earlier_cache),
          console_for(compiled.outcome),
          kept ? file_state::file(compiled.cache) : file_state::none()};
}

// A host line and a comment, then numbered items of a name and a path each.
std::string numbered_items_menu(int items) {
  std::string menu = "# a large archive\nhost gopher.example\n";
  for (int item = 0; item < items; ++item) {
    menu += "name=Item " + std::to_string(item) + "\npath=0/" + std::to_string(item) + "\n";
  }
  return menu;
}

std::string numbered_items_cache(int items) {
  std::string cache;
  for (int item = 0; item < items; ++item) {
    cache += "0Item " + std::to_string(item) + "\t0/" + std::to_string(item) +
             "\tgopher.example\t70\r\n";
  }
  return cache;
}

std::string million_lines_menu() {
  return numbered_items_menu(499999);
}

std::string million_lines_cache() {
  return numbered_items_cache(499999);
}

// 50 MB on one physical line: a comment, then pieces of blanks.
std::string fifty_megabyte_line() {
  return "#" + std::string(50000000 - 1, ' ') + "\n";
}

std::string no_bytes() {
  return "";
}

end_to_end_case made_when_run(const char* name, std::string (*make_menu)(), std::string console,
                              std::string (*make_cache_after)()) {
  end_to_end_case made{name, file_state::none(), file_state::none(), std::move(console),
                       file_state::none()};
  made.make_menu = make_menu;
  made.make_cache_after = make_cache_after;
  return made;
}

const end_to_end_case cases[] = {
    {"walkthrough_with_lf", file_state::file(walkthrough), file_state::none(),
     "Compiled 9 lines.\n", file_state::file(walkthrough_cache)},
    {"walkthrough_with_crlf", file_state::file(with_crlf(walkthrough)), file_state::none(),
     "Compiled 9 lines.\n", file_state::file(walkthrough_cache)},
    {"walkthrough_with_crlf_and_control_z",
     file_state::file(with_crlf(walkthrough) + "\x1a" + "bogus line\r\n"),
     file_state::file(earlier_cache), "Compiled 9 lines.\n", file_state::file(walkthrough_cache)},
    {"empty_menu", file_state::file(""), file_state::file(earlier_cache), "Compiled 0 lines.\n",
     file_state::file("")},
    {"comments_and_blank_lines_only", file_state::file("# one\n\n   # two\n\t\n"),
     file_state::none(), "Compiled 4 lines.\n", file_state::file("")},
    {"last_line_without_line_feed_and_a_line_of_511",
     file_state::file(": " + std::string(509, 'x') + "\nname=A"), file_state::none(),
     "Compiled 3 lines.\n",
     file_state::file("i" + std::string(509, 'x') + "\ti\t\t\r\nA\t\t\t70\r\n")},
    {"no_menu_file", file_state::none(), file_state::none(), "Error opening menu file.",
     file_state::none()},
    {"no_menu_file_leaves_the_earlier_cache", file_state::none(), file_state::file(earlier_cache),
     "Error opening menu file.", file_state::file(earlier_cache)},
    {"menu_is_a_directory", file_state::folder(), file_state::file(earlier_cache),
     "Error opening menu file.", file_state::file(earlier_cache)},
    {"cache_is_a_directory", file_state::file(walkthrough), file_state::folder(),
     "Error opening cache file.", file_state::folder()},
    {"unrecognised_key_on_line_3_deletes_the_earlier_cache",
     file_state::file("name=A\n: text\nTitle = Foo\nname=B\n"), file_state::file(earlier_cache),
     "Fatal error on line 3: title?\n", file_state::none()},
    {"empty_key", file_state::file("=Foo\n"), file_state::none(), "Fatal error on line 1: ?\n",
     file_state::none()},
    {"seventy_thousand_lines", file_state::file(repeated("# comment\n", 69999) + ": end\n"),
     file_state::none(), "Compiled 70000 lines.\n", file_state::file("iend\ti\t\t\r\n")},
    {"unrecognised_key_on_line_40001", file_state::file(repeated("\n", 40000) + "Wrong=1\n"),
     file_state::none(), "Fatal error on line 40001: wrong?\n", file_state::none()},
    {"cache_cannot_be_written_at_the_first_write",
     file_state::file(walkthrough),
     file_state::link_to("/dev/full"),
     "Error writing cache file.",
     file_state::link_to("/dev/full"),
     {},
     true},
    {"cache_cannot_be_written_midway",
     file_state::file(many_items_menu(5000)),
     file_state::link_to("/dev/full"),
     "Error writing cache file.",
     file_state::link_to("/dev/full"),
     {},
     true},
    as_the_rules_give("binary_garbage", garbage_menu()),
    made_when_run("a_single_line_of_50_megabytes", fifty_megabyte_line, "Compiled 97848 lines.\n",
                  no_bytes),
    made_when_run("a_million_lines", million_lines_menu, "Compiled 1000000 lines.\n",
                  million_lines_cache),
    // Reading a process's memory at address 0 fails, as a bad disk does.
    {"menu_cannot_be_read", file_state::link_to("/proc/self/mem"), file_state::file(earlier_cache),
     "Error reading menu file.", file_state::file(earlier_cache)},
};

class end_to_end : public ::testing::TestWithParam<end_to_end_case> {};

TEST_P(end_to_end, console_cache_and_exit_status) {
  const end_to_end_case& c = GetParam();
  if (c.posix_only && windows_program) {
    GTEST_SKIP() << "needs a program that sees this system as POSIX does";
  }
  const file_state menu = c.make_menu != nullptr ? file_state::file(c.make_menu()) : c.menu;
  const file_state expected_cache =
      c.make_cache_after != nullptr ? file_state::file(c.make_cache_after()) : c.cache_after;
  const scratch_directory scratch;
  const std::string folder = scratch.run_folder();
  lay_down(folder + "/menu", menu);
  lay_down(folder + "/cache", c.cache_before);
  SCOPED_TRACE("menu: " + describe(menu) + "\ncache before: " + describe(c.cache_before));

  const program_result result = run_program(scratch, c.arguments);

  EXPECT_EQ(result.exit_status, 0);
  if (judge_stderr) {
    EXPECT_EQ(result.standard_error, "");
  }
  EXPECT_EQ(after_banner(result.standard_output), with_console_line_breaks(c.console));
  const file_state cache_after = look_at(folder + "/cache");
  EXPECT_TRUE(same(cache_after, expected_cache))
      << "cache after: " << describe(cache_after) << "\nexpected: " << describe(expected_cache);
  const file_state menu_after = look_at(folder + "/menu");
  EXPECT_TRUE(same(menu_after, menu)) << "the menu changed: " << describe(menu_after);
}

INSTANTIATE_TEST_SUITE_P(table, end_to_end, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<end_to_end_case>& info) {
                           return std::string(info.param.name);
                         });

// Memory stays the same whatever the length of a line or of the menu: no
// more than a menu's of two megabytes, which fills the program's buffers as
// a tiny menu does not.
TEST(end_to_end_memory, does_not_grow_with_the_input) {
  const std::string unmeasured = dirbake::testing::why_memory_is_not_measured();
  if (!unmeasured.empty()) {
    GTEST_SKIP() << "memory is not measured: " << unmeasured;
  }
  const auto peak_memory_kib = [](const std::string& menu) {
    const scratch_directory scratch;
    EXPECT_TRUE(dirbake::testing::write_file(scratch.run_folder() + "/menu", menu));
    const program_result result = run_program(scratch);
    EXPECT_EQ(result.exit_status, 0);
    return result.peak_memory_kib;
  };
  const long two_megabytes = peak_memory_kib(numbered_items_menu(60000));
  EXPECT_GT(two_megabytes, 0);
  EXPECT_LT(peak_memory_kib(fifty_megabyte_line()), two_megabytes + 1024);
  EXPECT_LT(peak_memory_kib(million_lines_menu()), two_megabytes + 1024);
}

// Short of memory, the program either cannot start at all, or says so and
// leaves no cache, or compiles the menu whole: it never crashes half-way. A
// large menu also meets limits under which one or both background threads
// cannot have their stacks, so that the run reads or writes without them.
TEST(end_to_end_memory, runs_short_of_memory_in_good_order) {
  if (dirbake::testing::program_has_launcher()) {
    GTEST_SKIP() << "the launcher would run short of memory itself";
  }
  const struct {
    const char* name;
    std::string menu;
    std::string summary;
    std::string cache;
    int highest_limit_kib;
  } cases[] = {
      {"walkthrough", walkthrough, "Compiled 9 lines.\n", walkthrough_cache, 8000},
      // Several blocks of menu and several buffers of cache.
      {"a_two_megabyte_menu", numbered_items_menu(60000), "Compiled 120002 lines.\n",
       numbered_items_cache(60000), 24000},
  };
  bool said_so = false;
  bool started = false;
  for (const auto& c : cases) {
    for (int limit_kib = 1000; limit_kib <= c.highest_limit_kib; limit_kib += 500) {
      const scratch_directory scratch;
      ASSERT_TRUE(dirbake::testing::write_file(scratch.run_folder() + "/menu", c.menu));
      ASSERT_TRUE(dirbake::testing::write_file(scratch.run_folder() + "/cache", earlier_cache));
      const std::string limit = "ulimit -v " + std::to_string(limit_kib) + " && exec \"$0\"";
      const program_result result = run_program(scratch, {}, {"/bin/sh", "-c", limit});
      const std::string cache = read_file(scratch.run_folder() + "/cache");
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(limit_kib) +
                   " KiB, the program said: " + result.standard_output + result.standard_error);
      if (result.standard_output.empty()) {
        EXPECT_NE(result.exit_status, 0) << "it said nothing, so it cannot have started";
        EXPECT_EQ(cache, earlier_cache);
        continue;
      }
      started = true;
      if (after_banner(result.standard_output) == "Not enough memory.") {
        said_so = true;
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(cache, earlier_cache) << "a shortage of memory keeps the old cache";
      } else {
        EXPECT_EQ(after_banner(result.standard_output), c.summary);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_TRUE(cache == c.cache) << "the cache differs from a whole run's";
      }
    }
  }
  if (!started) {
    GTEST_SKIP()
        << "the program starts under none of these limits, as a sanitizer's build does not";
  }
  EXPECT_TRUE(said_so) << "no limit left the program short of its buffers";
}

}  // namespace
