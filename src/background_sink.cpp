#include "background_sink.h"

namespace dirbake {

void background_sink::write_handed_over(void* sink) {
  background_sink& self = *static_cast<background_sink*>(sink);
  if (!self.target_.write_bytes(self.handed_over_, self.handed_over_count_)) {
    self.failed_ = true;
  }
}

bool background_sink::write_bytes(const char* bytes, std::size_t count) {
  worker_.wait();
  if (failed_) {
    return false;
  }
  handed_over_ = bytes;
  handed_over_count_ = count;
  if (writes_so_far_++ == 0) {
    // Most caches are written in one go at the end: they need no thread.
    write_handed_over(this);
    return !failed_;
  }
  worker_.start(write_handed_over, this);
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
