#include "io/background_sink.h"

#include <gtest/gtest.h>

#include <string>

#include "compiler_run.h"
#include "test_support.h"

namespace dirbake {
namespace {

using testing::test_source;

std::string many_entries(int count) {
  std::string menu = "host=gopher.example\n: A large menu\n";
  for (int entry = 0; entry < count; ++entry) {
    menu += "name=Entry " + std::to_string(entry) + "\npath=0/file" + std::to_string(entry) + "\n";
  }
  return menu;
}

// Larger than the reader's blocks and the writer's buffers, so that both
// background workers have several turns.
const std::string& large_menu() {
  static const std::string menu = many_entries(60000);
  return menu;
}

TEST(background_sink, gives_the_cache_a_direct_run_writes) {
  const testing::compiled_menu direct = testing::compile_string(large_menu());
  ASSERT_EQ(direct.outcome.result, run_result::compiled);
  for (const std::size_t chunk : {std::size_t{4093}, std::size_t{1} << 20}) {
    test_source source(large_menu(), chunk);
    testing::string_sink target;
    run_outcome outcome;
    {
      background_sink sink(target);
      outcome = compile_menu(source, sink);
    }
    EXPECT_EQ(outcome.result, run_result::compiled) << "chunks of " << chunk;
    EXPECT_EQ(outcome.line_number, direct.outcome.line_number) << "chunks of " << chunk;
    EXPECT_TRUE(target.text == direct.cache) << "chunks of " << chunk;
  }
}

TEST(background_sink, reports_a_failed_write_at_the_next_call_and_at_the_finish) {
  testing::full_sink target(3);
  background_sink sink(target);
  // The first write is made at once, the second in the background.
  EXPECT_TRUE(sink.write_bytes("ab", 2));
  EXPECT_TRUE(sink.write_bytes("cdef", 4));
  EXPECT_FALSE(sink.write_bytes("ghi", 3));
  EXPECT_FALSE(sink.finish_writing());
  EXPECT_FALSE(sink.finish_writing());
  EXPECT_EQ(target.text, "abc");
}

TEST(background_sink, finishes_what_it_took_before_it_is_gone) {
  testing::string_sink target;
  {
    background_sink sink(target);
    EXPECT_TRUE(sink.write_bytes("abc", 3));
    EXPECT_TRUE(sink.write_bytes("def", 3));
  }
  EXPECT_EQ(target.text, "abcdef");
}

TEST(background_sink, a_run_reports_a_failed_write_at_the_first_and_at_a_later_write) {
  for (const std::size_t room : {std::size_t{0}, std::size_t{100000}, std::size_t{600000}}) {
    test_source source(large_menu());
    testing::full_sink target(room);
    background_sink sink(target);
    const run_outcome outcome = compile_menu(source, sink);
    EXPECT_EQ(outcome.result, run_result::write_error) << room;
    EXPECT_EQ(target.text.size(), room) << room;
  }
}

}  // namespace
}  // namespace dirbake
