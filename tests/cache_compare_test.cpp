// The new cache held against the old one: nothing is written while they
// agree, and where they part, the place they part at and every byte from
// there on reach the handler, for any way the new bytes come in pieces.

#include "site/trust/cache_compare.h"

#include <gtest/gtest.h>

#include "io/file_streams.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Notes where the sink says the caches part and collects what it writes from there on. The places
// go into a list, so that a second departure would show instead of replacing the first. depart
// hands out a pointer to the member rest, so the handler has to outlive the sink that uses it.
class recording_handler : public dirbake::departure_handler {
 public:
  class text_sink : public dirbake::byte_sink {
   public:
    bool write_bytes(const char* bytes, std::size_t count) override {
      text.append(bytes, count);
      return true;
    }
    bool finish_writing() override {
      finished = true;
      return true;
    }
    std::string text;
    bool finished = false;
  };

  dirbake::byte_sink* depart(long long agreed) override {
    departures.push_back(agreed);
    return &rest;
  }
  std::vector<long long> departures;
  text_sink rest;
};

// The old cache in a file of its own, read as the program reads one.
class old_cache {
 public:
  explicit old_cache(const std::string& bytes) : file_(std::tmpfile()) {
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    // The tests read through the descriptor, which goes past the stream's own buffer; without the
    // flush, bytes still held there would be missing from the file.
    std::fflush(file_);
  }
  ~old_cache() { std::fclose(file_); }
  int descriptor() const { return fileno(file_); }
  // Reads from the start of the file in a single call, so it gives at most 1 MiB; the longest copy
  // made here is 300005 bytes. A failed read gives an empty string.
  std::string bytes() const {
    std::string read(1 << 20, '\0');
    const long long got = dirbake::read_at(descriptor(), read.data(), read.size(), 0);
    read.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return read;
  }

 private:
  std::FILE* file_;
};

struct comparison {
  bool unchanged;
  std::vector<long long> departures;
  std::string rest;
};

// Feeds new_bytes to a comparing_sink in pieces and returns what came of it. The piece must not be
// 0, or the loop would not move on; the last one may be shorter, as 10 bytes in pieces of 7 go in
// as 7 and 3. With no new bytes there is no write at all, and finish_writing alone has to find out
// whether the caches differ.
comparison compare(int old_descriptor, const std::string& new_bytes, std::size_t piece) {
  recording_handler handler;
  dirbake::comparing_sink sink(old_descriptor, handler);
  for (std::size_t at = 0; at < new_bytes.size(); at += piece) {
    EXPECT_TRUE(sink.write_bytes(new_bytes.data() + at, std::min(piece, new_bytes.size() - at)));
  }
  EXPECT_TRUE(sink.finish_writing());
  // The handler's sink has to be finished too, but only if it was ever handed out.
  if (!handler.departures.empty()) {
    EXPECT_TRUE(handler.rest.finished);
  }
  return {sink.unchanged(), handler.departures, handler.rest.text};
}

// Each line takes 20 bytes and its number twice: 3000 lines make 81780 bytes, 12000 make 337780.
std::string numbered_lines(int count) {
  std::string text;
  for (int line = 0; line < count; ++line) {
    text += "1Item " + std::to_string(line) + "\t/item/" + std::to_string(line) + "\th\t70\r\n";
  }
  return text;
}

TEST(cache_compare, writes_only_from_where_the_bytes_part) {
  const std::string old_bytes = numbered_lines(3000);
  std::string changed_late = old_bytes;
  changed_late[old_bytes.size() - 10] = 'X';
  std::string changed_early = old_bytes;
  changed_early[5] = 'X';
  // A departs_at of -1 stands for no departure. In "cut_short" all 1000 new bytes agree, so the
  // sink can tell only at the finish that the old cache goes on; it departs at 1000 with nothing
  // left to write. "grown" departs at the old size, with just the added line as the rest.
  const struct {
    const char* name;
    std::string new_bytes;
    bool unchanged;
    long long departs_at;
  } cases[] = {
      {"the_same_bytes", old_bytes, true, -1},
      {"a_byte_changed_near_the_end", changed_late, false,
       static_cast<long long>(old_bytes.size() - 10)},
      {"a_byte_changed_near_the_start", changed_early, false, 5},
      {"cut_short", old_bytes.substr(0, 1000), false, 1000},
      {"grown", old_bytes + "iMore\ti\t\t\r\n", false, static_cast<long long>(old_bytes.size())},
      {"empty", "", false, 0},
  };
  const old_cache old(old_bytes);
  for (const auto& c : cases) {
    // With pieces of 1 byte a departure falls on the start of a write; with pieces of 7 the one at
    // byte 5 falls inside the first write, whose bytes 5 and 6 must still reach the rest. The
    // largest piece takes everything in one write.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096},
                                    std::size_t{5000}, std::size_t{1} << 20}) {
      const comparison found = compare(old.descriptor(), c.new_bytes, piece);
      EXPECT_EQ(found.unchanged, c.unchanged) << c.name << " in pieces of " << piece;
      if (c.departs_at < 0) {
        EXPECT_TRUE(found.departures.empty()) << c.name;
        continue;
      }
      // The list must hold this one place and no other: the sink departs once, and later
      // differences do not count.
      ASSERT_EQ(found.departures, std::vector<long long>{c.departs_at}) << c.name << " " << piece;
      EXPECT_EQ(found.rest, c.new_bytes.substr(static_cast<std::size_t>(c.departs_at)))
          << c.name << " in pieces of " << piece;
    }
  }
}

// The old bytes are read a piece at a time, whatever the size of a write: a
// part just before, at and after the end of a piece is found there.
TEST(cache_compare, finds_the_part_in_any_piece_of_a_large_write) {
  constexpr long long piece = dirbake::comparing_sink::old_piece_size;
  const std::string old_bytes = numbered_lines(12000);
  // Keeps the furthest fixed place tried below, 3 * piece + 5, well inside the text.
  ASSERT_GT(old_bytes.size(), 4 * piece);
  const old_cache old(old_bytes);
  const long long size = static_cast<long long>(old_bytes.size());
  for (const long long part : {piece - 1, piece, piece + 1, 3 * piece + 5, size - 1}) {
    std::string new_bytes = old_bytes;
    // No numbered line holds an X, so this byte is sure to differ from the old one.
    new_bytes[static_cast<std::size_t>(part)] = 'X';
    for (const std::size_t write : {old_bytes.size(), std::size_t{512} * 1024}) {
      const comparison found = compare(old.descriptor(), new_bytes, write);
      EXPECT_FALSE(found.unchanged) << part;
      ASSERT_EQ(found.departures, std::vector<long long>{part}) << "writes of " << write;
      EXPECT_EQ(found.rest, new_bytes.substr(static_cast<std::size_t>(part))) << part;
    }
  }
  const comparison same = compare(old.descriptor(), old_bytes, old_bytes.size());
  EXPECT_TRUE(same.unchanged);
  EXPECT_TRUE(same.departures.empty());
}

// The bytes the caches agree on go to the new file through a buffer of at
// most 64 KiB, in as many rounds as it takes, to the place asked for.
TEST(cache_compare, copies_the_agreeing_start_of_any_length) {
  const std::string old_bytes = numbered_lines(12000);
  const old_cache old(old_bytes);
  for (const std::size_t given : {std::size_t{0}, std::size_t{100}, std::size_t{1} << 20}) {
    // Counts on both sides of 65536 show a slip of one byte at the buffer's edge; 300001 bytes
    // need at least five rounds through 65536.
    for (const long long count : {0LL, 1LL, 65535LL, 65536LL, 65537LL, 300001LL}) {
      // Four bytes already stand in the file and the copy is to start at place 4, so a copy put at
      // the wrong place would damage "head" or leave a gap.
      const old_cache copy("head");
      std::vector<char> buffer(given);
      ASSERT_TRUE(dirbake::copy_start(old.descriptor(), copy.descriptor(), count, 4, buffer))
          << count;
      EXPECT_EQ(copy.bytes(), "head" + old_bytes.substr(0, static_cast<std::size_t>(count)))
          << count;
      // The buffer grows to what the copy needs, up to 65536, and does not shrink: given 100
      // bytes, it stays at 100 for a count of 1 and becomes 65536 for 300001.
      EXPECT_EQ(buffer.size(), std::max(given, std::min<std::size_t>(count, 65536)))
          << count << " through a buffer of " << given;
    }
  }
  const old_cache copy("");
  std::vector<char> buffer;
  EXPECT_FALSE(dirbake::copy_start(old.descriptor(), copy.descriptor(),
                                   static_cast<long long>(old_bytes.size()) + 1, 0, buffer))
      << "the old cache is shorter than the bytes to copy";
}

// A descriptor of -1 stands for no old cache, so the sink departs at 0 and every byte is new.
TEST(cache_compare, without_an_old_cache_writes_everything) {
  const std::string new_bytes = numbered_lines(10);
  const comparison found = compare(-1, new_bytes, 64);
  EXPECT_FALSE(found.unchanged);
  EXPECT_EQ(found.departures, std::vector<long long>{0});
  EXPECT_EQ(found.rest, new_bytes);
}

// An old cache that is there but empty differs from none at all: with nothing written, the finish
// finds both at their end and does not depart.
TEST(cache_compare, an_empty_cache_of_an_empty_menu_is_unchanged) {
  const old_cache old("");
  const comparison found = compare(old.descriptor(), "", 64);
  EXPECT_TRUE(found.unchanged);
  EXPECT_TRUE(found.departures.empty());
}

}  // namespace
