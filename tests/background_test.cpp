/*
 * Holds runs of compile_menu through background_sink and background_source against direct runs:
 * the cache, the line count and the result must be the same. Test doubles sit underneath the two
 * decorators and take or hand out the bytes, in chunks of a given size or up to a given room.
 * Other tests call the decorators by hand, since a write or read that fails in the background can
 * be told only by a later call.
 */
#include "io/background_sink.h"
#include "io/background_source.h"

#include <gtest/gtest.h>

#include <string>

#include "compiler_run.h"
#include "test_support.h"

namespace dirbake {
namespace {

using testing::test_source;

// Two lines of head and two for each entry, so 60000 entries make 120002 lines.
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
  // Built at the first call and kept, so the tests share one text of about 2 MB.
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
      // The sink is gone before target is read, so no write can still be under way when the texts
      // are compared.
      background_sink sink(target);
      outcome = compile_menu(source, sink);
    }
    EXPECT_EQ(outcome.result, run_result::compiled) << "chunks of " << chunk;
    EXPECT_EQ(outcome.line_number, direct.outcome.line_number) << "chunks of " << chunk;
    // A plain truth check, as EXPECT_EQ would print both texts, megabytes long, when they differ.
    EXPECT_TRUE(target.text == direct.cache) << "chunks of " << chunk;
  }
}

TEST(background_sink, reports_a_failed_write_at_the_next_call_and_at_the_finish) {
  testing::full_sink target(3);
  background_sink sink(target);
  // The first write is made at once, the second in the background.
  EXPECT_TRUE(sink.write_bytes("ab", 2));
  EXPECT_TRUE(sink.write_bytes("cdef", 4));
  // Room for 3 bytes takes "ab" and then the "c" of "cdef". The call that handed over "cdef" had
  // already returned true, so its failure shows here, and "ghi" does not reach the target.
  EXPECT_FALSE(sink.write_bytes("ghi", 3));
  EXPECT_FALSE(sink.finish_writing());
  // The failure stays: asking once does not clear it.
  EXPECT_FALSE(sink.finish_writing());
  EXPECT_EQ(target.text, "abc");
}

TEST(background_sink, finishes_what_it_took_before_it_is_gone) {
  testing::string_sink target;
  {
    background_sink sink(target);
    EXPECT_TRUE(sink.write_bytes("abc", 3));
    // Nobody calls finish_writing here, so the destructor has to see "def" through to the target.
    EXPECT_TRUE(sink.write_bytes("def", 3));
  }
  EXPECT_EQ(target.text, "abcdef");
}

TEST(background_sink, a_run_reports_a_failed_write_at_the_first_and_at_a_later_write) {
  // The cache comes to about 2.6 MB, so even 600000 bytes of room run out midway, and target then
  // holds exactly as many bytes as it had room for.
  for (const std::size_t room : {std::size_t{0}, std::size_t{100000}, std::size_t{600000}}) {
    test_source source(large_menu());
    testing::full_sink target(room);
    background_sink sink(target);
    const run_outcome outcome = compile_menu(source, sink);
    EXPECT_EQ(outcome.result, run_result::write_error) << room;
    EXPECT_EQ(target.text.size(), room) << room;
  }
}

// The reader reads through the decorator as it would straight from the
// source: the same pieces, whatever the sizes the source hands out, also
// where the menu stops at a Ctrl-Z with a read ahead under way.
TEST(background_source, gives_the_reader_what_the_source_gives) {
  const std::string menu = large_menu() + "\x1a" + std::string(600000, 'x');
  for (const std::size_t chunk : {std::size_t{4093}, std::size_t{1} << 20}) {
    // The menu without its tail: neither the Ctrl-Z nor the 600000 bytes after it may add a line
    // or reach the cache.
    const testing::compiled_menu expected = testing::compile_string(large_menu());
    test_source target(menu, chunk);
    background_source source(target);
    testing::string_sink sink;
    const run_outcome outcome = compile_menu(source, sink);
    EXPECT_EQ(outcome.result, run_result::compiled) << "chunks of " << chunk;
    EXPECT_EQ(outcome.line_number, expected.outcome.line_number) << "chunks of " << chunk;
    EXPECT_TRUE(sink.text == expected.cache) << "chunks of " << chunk;
  }
}

TEST(background_source, reports_a_failed_read_ahead_at_the_read_that_takes_it) {
  test_source target(large_menu(), 1 << 20, test_source::then::fail);
  background_source source(target);
  testing::string_sink sink;
  EXPECT_EQ(compile_menu(source, sink).result, run_result::read_error);
}

// Counts what it is handed, as the reader maps a block it is given.
class counting_preparer : public block_preparer {
 public:
  void prepare_block(char* buffer, long count) override {
    last_buffer = buffer;
    last_count = count;
    ++calls;
  }
  char* last_buffer = nullptr;
  long last_count = 0;
  int calls = 0;
};

TEST(background_source, prepares_what_it_read_ahead_before_handing_it_out) {
  const std::string bytes = "abcdefgh";
  testing::test_source target(bytes, 3);
  background_source source(target);
  counting_preparer preparer;
  char first[3];
  char second[3];
  ASSERT_EQ(source.read_bytes(first, 3), 3);
  EXPECT_EQ(preparer.calls, 0) << "a read asked for is made at once, unprepared";
  // Names the buffer and count that the next read_bytes asks for. With two buffers taking turns,
  // the block just handed out stays untouched while the next one is filled.
  source.read_ahead_into(second, 3, preparer);
  ASSERT_EQ(source.read_bytes(second, 3), 3);
  EXPECT_EQ(preparer.calls, 1);
  EXPECT_EQ(preparer.last_buffer, second);
  EXPECT_EQ(preparer.last_count, 3);
  EXPECT_EQ(std::string(second, 3), "def");
  source.read_ahead_into(first, 3, preparer);
  // Of 8 bytes read in threes, "gh" is all that is left for the third read.
  ASSERT_EQ(source.read_bytes(first, 3), 2);
  EXPECT_EQ(std::string(first, 2), "gh");
  source.read_ahead_into(second, 3, preparer);
  EXPECT_EQ(source.read_bytes(second, 3), 0);
  // The end of the source is prepared as well: the count was 3 earlier, so this 0 comes from a
  // call with an empty block.
  EXPECT_EQ(preparer.last_count, 0);
}

}  // namespace
}  // namespace dirbake
