// A source that reads the menu's next block on a second thread while the
// caller cuts the last one into lines.
#ifndef DIRBAKE_IO_BACKGROUND_SOURCE_H
#define DIRBAKE_IO_BACKGROUND_SOURCE_H

#include <cstddef>

#include "io/background_worker.h"
#include "io/byte_source.h"

namespace dirbake {

// Passes reads on to `target`. Where the caller says where its next read
// will go, that read is made at once in the background, straight into the
// caller's buffer, and prepared there; the next call hands out what it
// gave. Every other
// read is made when it is asked for, so a menu that fits one read starts
// no thread; where no thread can be had, reads ahead are made at once.
class background_source : public byte_source {
 public:
  explicit background_source(byte_source& target) : target_(target) {}
  background_source(const background_source&) = delete;
  background_source& operator=(const background_source&) = delete;

  long read_bytes(char* buffer, std::size_t capacity) override;
  void read_ahead_into(char* buffer, std::size_t capacity, block_preparer& preparer) override;

 private:
  static void read_ahead(void* source);

  byte_source& target_;
  char* ahead_buffer_ = nullptr;
  std::size_t ahead_capacity_ = 0;
  block_preparer* preparer_ = nullptr;
  // What the read ahead gave; set by the worker, read by the caller only
  // after waiting for it.
  long ahead_count_ = 0;
  bool reading_ahead_ = false;
  // Last, so that it waits for its job before the rest is gone.
  background_worker worker_;
};

}  // namespace dirbake

#endif  // DIRBAKE_IO_BACKGROUND_SOURCE_H
