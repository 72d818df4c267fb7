// A sink that stores the cache on a second thread while the menu compiles.
#ifndef DIRBAKE_IO_BACKGROUND_SINK_H
#define DIRBAKE_IO_BACKGROUND_SINK_H

#include <cstddef>

#include "io/background_worker.h"
#include "io/byte_sink.h"

namespace dirbake {

// Passes each call's bytes on to `target` from a background worker, in order,
// and returns at once; the next call waits until the last one is written.
// The first call writes before it returns, so a small cache starts no thread.
class background_sink : public byte_sink {
 public:
  explicit background_sink(byte_sink& target) : target_(target) {}
  background_sink(const background_sink&) = delete;
  background_sink& operator=(const background_sink&) = delete;

  bool write_bytes(const char* bytes, std::size_t count) override;
  bool finish_writing() override;

 private:
  void write_handed_over();
  static void write_in_background(void* sink);

  byte_sink& target_;
  const char* handed_over_ = nullptr;
  std::size_t handed_over_count_ = 0;
  // Set by the worker, read by the caller only after waiting for it.
  bool failed_ = false;
  bool written_before_ = false;
  // Last, so that it waits for its job before the rest is gone.
  background_worker worker_;
};

}  // namespace dirbake

#endif  // DIRBAKE_IO_BACKGROUND_SINK_H
