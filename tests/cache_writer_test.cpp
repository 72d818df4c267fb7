/*
 * Checks that cache_writer hands its sink the appended bytes complete and in order, and that a
 * failed write stays failed. One sink runs out of room, one takes each write late, and one simply
 * collects; the text that arrives is held against one built alongside.
 */
#include "cache_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace dirbake {
namespace {

TEST(cache_writer, keeps_reporting_a_failed_write_and_drops_what_follows) {
  testing::full_sink sink(3);
  cache_writer cache(sink);
  cache.append("abcdef");
  EXPECT_FALSE(cache.flush());
  cache.append("ghi");
  EXPECT_FALSE(cache.flush());
  EXPECT_EQ(sink.text, "abc");
}

// Takes the bytes of each write only at the next call, as a sink that writes
// in the background does, so a writer that reuses them too early shows.
class late_sink : public byte_sink {
 public:
  bool write_bytes(const char* bytes, std::size_t count) override {
    take_pending();
    // Keeps the pointer and makes no copy, so a buffer refilled before the next call would put
    // wrong bytes into text.
    pending_ = bytes;
    pending_count_ = count;
    return true;
  }
  bool finish_writing() override {
    take_pending();
    return true;
  }
  std::string text;

 private:
  void take_pending() {
    text.append(pending_, pending_count_);
    pending_count_ = 0;
  }
  const char* pending_ = nullptr;
  std::size_t pending_count_ = 0;
};

TEST(cache_writer, leaves_the_bytes_a_sink_took_alone_until_its_next_call) {
  late_sink sink;
  std::string expected;
  {
    cache_writer cache(sink);
    for (int line = 0; line < 100000; ++line) {
      // Lengths that change from line to line let the buffer's end fall at different places within
      // a line.
      const std::string text = std::to_string(line) + std::string(line % 53, 'x') + "\r\n";
      cache.append(text);
      expected += text;
    }
    ASSERT_TRUE(cache.flush());
  }
  EXPECT_TRUE(sink.text == expected);
}

TEST(cache_writer, passes_on_more_than_its_buffer_holds_in_order) {
  testing::string_sink sink;
  cache_writer cache(sink);
  std::string expected;
  for (int line = 0; line < 20000; ++line) {
    const std::string text = std::to_string(line) + std::string(line % 37, 'x') + "\r\n";
    cache.append(text);
    expected += text;
  }
  // 204800 bytes in one append, which must come after the short lines still waiting in the buffer.
  const std::string huge(200 * 1024, 'h');
  cache.append(huge);
  expected += huge;
  ASSERT_TRUE(cache.flush());
  EXPECT_EQ(sink.text, expected);
}

}  // namespace
}  // namespace dirbake
