#include "io/background_sink.h"

namespace dirbake {

void background_sink::write_handed_over() {
  if (!target_.write_bytes(handed_over_, handed_over_count_)) {
    failed_ = true;
  }
}

void background_sink::write_in_background(void* sink) {
  static_cast<background_sink*>(sink)->write_handed_over();
}

bool background_sink::write_bytes(const char* bytes, std::size_t count) {
  worker_.wait();
  if (failed_) {
    return false;
  }
  handed_over_ = bytes;
  handed_over_count_ = count;
  if (!written_before_) {
    written_before_ = true;
    // Most caches are written in one go at the end: they need no thread.
    write_handed_over();
    return !failed_;
  }
  worker_.start(write_in_background, this);
  return true;
}

bool background_sink::finish_writing() {
  worker_.wait();
  if (!failed_ && !target_.finish_writing()) {
    failed_ = true;
  }
  return !failed_;
}

}  // namespace dirbake
