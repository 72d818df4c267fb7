#include "io/background_source.h"

namespace dirbake {

void background_source::read_ahead(void* source) {
  background_source& self = *static_cast<background_source*>(source);
  self.ahead_count_ = self.target_.read_bytes(self.ahead_buffer_, self.ahead_capacity_);
  self.preparer_->prepare_block(self.ahead_buffer_, self.ahead_count_);
}

void background_source::read_ahead_into(char* buffer, std::size_t capacity,
                                        block_preparer& preparer) {
  worker_.wait();
  ahead_buffer_ = buffer;
  ahead_capacity_ = capacity;
  preparer_ = &preparer;
  reading_ahead_ = true;
  worker_.start(read_ahead, this);
}

// The caller reads where it said it would, so a read under way is the one
// it asks for.
long background_source::read_bytes(char* buffer, std::size_t capacity) {
  if (!reading_ahead_) {
    return target_.read_bytes(buffer, capacity);
  }
  worker_.wait();
  reading_ahead_ = false;
  return ahead_count_;
}

}  // namespace dirbake
