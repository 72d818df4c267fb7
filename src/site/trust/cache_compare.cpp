#include "site/trust/cache_compare.h"

#include <cstring>
#include <new>

#include "io/file_streams.h"

namespace dirbake {

namespace {

// Kept for the thread's next cache, so that the heap does not give it back
// and take it again for every folder; it is never larger than a piece.
thread_local std::vector<char> kept_old_bytes;

}  // namespace

comparing_sink::comparing_sink(int old_cache, departure_handler& handler)
    : old_cache_(old_cache), handler_(handler), old_bytes_(kept_old_bytes) {}

// The old cache is read piece by piece beside the new one.
std::size_t comparing_sink::agreeing_bytes(const char* bytes, std::size_t count) {
  if (old_cache_ < 0) {
    return 0;
  }
  // A small cache needs no more than its own size. Short of memory for the
  // old bytes, the new ones are simply written.
  // One byte more than is compared tells whether the old cache goes on.
  const std::size_t wanted = (count < old_piece_size ? count : old_piece_size) + 1;
  try {
    if (old_bytes_.size() < wanted) {
      old_bytes_.resize(wanted);
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const std::size_t room = old_bytes_.size() - 1;
  std::size_t same = 0;
  while (same < count) {
    const std::size_t piece = count - same < room ? count - same : room;
    const std::size_t agreeing =
        agreeing_piece(bytes + same, piece, agreed_ + static_cast<long long>(same));
    same += agreeing;
    if (agreeing < piece) {
      break;
    }
  }
  return same;
}

// `count` is at most one piece; the old bytes compared are at `offset`.
// The buffer has room for one byte more, read where the old cache has it,
// so that the end of a cache that agrees to its end needs no read of its
// own.
std::size_t comparing_sink::agreeing_piece(const char* bytes, std::size_t count, long long offset) {
  const long long got = read_at(old_cache_, old_bytes_.data(), count + 1, offset);
  if (got < 0) {
    return 0;
  }
  if (static_cast<std::size_t>(got) <= count) {
    old_end_ = offset + got;
  }
  const std::size_t comparable =
      static_cast<std::size_t>(got) < count ? static_cast<std::size_t>(got) : count;
  // Most often the whole piece agrees, and one compare says so; otherwise
  // blocks narrow down where it departs, and bytes find the place.
  if (std::memcmp(bytes, old_bytes_.data(), comparable) == 0) {
    return comparable;
  }
  std::size_t same = 0;
  constexpr std::size_t block = 64;
  while (same + block <= comparable &&
         std::memcmp(bytes + same, old_bytes_.data() + same, block) == 0) {
    same += block;
  }
  while (same < comparable && bytes[same] == old_bytes_[same]) {
    ++same;
  }
  return same;
}

bool comparing_sink::depart_after(long long agreed) {
  rest_ = handler_.depart(agreed);
  failed_ = rest_ == nullptr;
  return !failed_;
}

bool comparing_sink::write_bytes(const char* bytes, std::size_t count) {
  if (failed_) {
    return false;
  }
  if (rest_ == nullptr) {
    const std::size_t same = agreeing_bytes(bytes, count);
    agreed_ += static_cast<long long>(same);
    if (same == count) {
      return true;
    }
    if (!depart_after(agreed_)) {
      return false;
    }
    bytes += same;
    count -= same;
  }
  failed_ = !rest_->write_bytes(bytes, count);
  return !failed_;
}

bool comparing_sink::old_cache_goes_on() {
  if (old_cache_ < 0) {
    return true;
  }
  if (old_end_ == agreed_) {
    return false;
  }
  char byte;
  return read_at(old_cache_, &byte, 1, agreed_) != 0;
}

// A new cache that stops where the old one goes on departs from it there.
bool comparing_sink::finish_writing() {
  if (failed_) {
    return false;
  }
  if (rest_ == nullptr) {
    if (!old_cache_goes_on()) {
      unchanged_ = true;
      return true;
    }
    if (!depart_after(agreed_)) {
      return false;
    }
  }
  failed_ = !rest_->finish_writing();
  return !failed_;
}

}  // namespace dirbake
