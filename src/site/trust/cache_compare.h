// The new cache held against the old one while it is made: as long as the
// bytes agree nothing is written, so a cache whose bytes stay the same is
// left alone (the same file, the same time), and backups and mirrors see no
// change.
#ifndef DIRBAKE_SITE_TRUST_CACHE_COMPARE_H
#define DIRBAKE_SITE_TRUST_CACHE_COMPARE_H

#include <cstddef>
#include <vector>

#include "io/byte_sink.h"

namespace dirbake {

// Where the new cache goes once it departs from the old one.
class departure_handler {
 public:
  virtual ~departure_handler() = default;
  // The new cache departs from the old one after its first `agreed` bytes,
  // which are the old one's: returns the sink for the bytes from there on,
  // or null when none can be had.
  virtual byte_sink* depart(long long agreed) = 0;
};

class comparing_sink : public byte_sink {
 public:
  // `old_cache` is the old cache's descriptor, open for reading and at any
  // place, or -1 where there is nothing to compare with.
  comparing_sink(int old_cache, departure_handler& handler);

  // The old bytes are read in pieces of this size, into one buffer kept for
  // the run, however large the writes: the memory stays the same for any
  // cache.
  static constexpr std::size_t old_piece_size = 64 * 1024;

  bool write_bytes(const char* bytes, std::size_t count) override;
  bool finish_writing() override;

  // After `finish_writing`: the new bytes are the old ones, and nothing was
  // written.
  bool unchanged() const { return unchanged_; }
  // What the old bytes were read into: from the departure on, nothing is
  // compared, and the handler may copy the bytes that agreed through it.
  std::vector<char>& spare_buffer() { return old_bytes_; }

 private:
  std::size_t agreeing_bytes(const char* bytes, std::size_t count);
  std::size_t agreeing_piece(const char* bytes, std::size_t count, long long offset);
  bool old_cache_goes_on();
  bool depart_after(long long agreed);

  int old_cache_;
  departure_handler& handler_;
  byte_sink* rest_ = nullptr;
  long long agreed_ = 0;
  bool failed_ = false;
  bool unchanged_ = false;
  // Where a read found the old cache to end, or -1.
  long long old_end_ = -1;
  // The compiling thread's, kept from one cache to the next.
  std::vector<char>& old_bytes_;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_TRUST_CACHE_COMPARE_H
