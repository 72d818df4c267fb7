#include "cache_writer.h"

namespace dirbake {

// The sink takes the full buffer and may write it while the other one fills.
void cache_writer::hand_over_buffer() {
  if (!failed_ && buffered_ > 0) {
    failed_ = !sink_.write_bytes(buffer_, buffered_);
    buffer_ = buffer_ == buffers_[0] ? buffers_[1] : buffers_[0];
  }
  buffered_ = 0;
}

bool cache_writer::flush() {
  hand_over_buffer();
  if (!failed_) {
    failed_ = !sink_.finish_writing();
  }
  return !failed_;
}

void cache_writer::append(std::string_view bytes) {
  while (bytes.size() > buffer_capacity - buffered_) {
    const std::size_t room = buffer_capacity - buffered_;
    std::memcpy(buffer_ + buffered_, bytes.data(), room);
    buffered_ += room;
    bytes.remove_prefix(room);
    hand_over_buffer();
  }
  std::memcpy(buffer_ + buffered_, bytes.data(), bytes.size());
  buffered_ += bytes.size();
}

}  // namespace dirbake
