// The new listing of a preview as it is compiled: counted, held against
// the old cache as a run holds it, and kept, within bounds, from a few
// lines before where the two part, and whole for a listing to hand over.
#ifndef DIRBAKE_SITE_RUN_PREVIEW_SINK_H
#define DIRBAKE_SITE_RUN_PREVIEW_SINK_H

#include <array>
#include <cstddef>
#include <string>

#include "io/byte_sink.h"
#include "site/run/line_diff.h"
#include "site/trust/cache_compare.h"

namespace dirbake {

// diff -u shows three lines before a change and keeps three more in its
// comparison, which a change may slide into.
constexpr std::size_t lines_kept_before = 2 * unified_context_lines;

// Up to `most` bytes, then nothing but the note that there were more.
class bounded_holder : public byte_sink {
 public:
  explicit bounded_holder(std::size_t most) : most_(most) {}
  bool write_bytes(const char* bytes, std::size_t count) override;
  bool overflowed() const { return overflowed_; }
  const std::string& held() const { return held_; }

 private:
  std::size_t most_;
  std::string held_;
  bool overflowed_ = false;
};

// The new listing as it is compiled: its lines counted, held against the
// old cache as a run holds it, and kept from a few lines before the line
// where the two part, which is all a diff needs of it.
class preview_sink : public byte_sink, private departure_handler {
 public:
  // Holds up to `most_compared` bytes from where the listings part, and
  // the whole listing up to `most_listing` bytes.
  preview_sink(int old_cache, std::size_t most_compared, std::size_t most_listing)
      : compare_(old_cache, static_cast<departure_handler&>(*this)),
        rest_(most_compared),
        listing_(most_listing) {}

  bool write_bytes(const char* bytes, std::size_t count) override;
  bool finish_writing() override { return compare_.finish_writing(); }

  bool unchanged() const { return compare_.unchanged(); }
  std::size_t lines() const { return lines_; }
  // Where the new listing parts from the old one, once it does.
  long long parting() const { return parting_; }
  // The line where they part is the last of these, the earlier ones the
  // lines kept before it; `first_kept_line` counts the lines before them.
  long long kept_from() const { return kept_starts_[0]; }
  std::size_t first_kept_line() const { return line_starts_seen_ - kept_count_; }
  std::size_t parting_line() const { return line_starts_seen_; }
  const bounded_holder& rest() const { return rest_; }
  const bounded_holder& listing() const { return listing_; }

 private:
  byte_sink* depart(long long agreed) override {
    parting_ = agreed;
    return &rest_;
  }
  void note_line_starts(const char* bytes, std::size_t count, long long at);

  comparing_sink compare_;
  bounded_holder rest_;
  bounded_holder listing_;
  long long written_ = 0;
  long long parting_ = -1;
  std::size_t lines_ = 0;
  std::array<long long, lines_kept_before + 1> kept_starts_{};
  std::size_t kept_count_ = 1;
  std::size_t line_starts_seen_ = 1;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_PREVIEW_SINK_H
