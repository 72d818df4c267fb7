/*
 * Passes each chunk of a compiled listing to a bounded copy of the whole and to a comparison with
 * the old cache. Until the comparison reports a departure, the starts of the latest lines are
 * remembered, so that a diff can begin a few lines earlier.
 */
#include "site/run/preview_sink.h"

#include <algorithm>
#include <new>
#include <utility>

namespace dirbake {

bool bounded_holder::write_bytes(const char* bytes, std::size_t count) {
  if (overflowed_) {
    return true;
  }
  // The subtraction can't wrap, as held_ never outgrows most_. With most_ at 10 and 8 held, 2 more
  // bytes fit, while 3 drop all that was held.
  if (count > most_ - held_.size()) {
    overflowed_ = true;
    std::string().swap(held_);
    return true;
  }
  // Room for all it may hold, taken once: memory the system gives as it
  // is written, and never twice the bytes while they are copied to grow.
  if (held_.capacity() < most_) {
    held_.reserve(most_);
  }
  held_.append(bytes, count);
  return true;
}

void preview_sink::note_line_starts(const char* bytes, std::size_t count, long long at) {
  const char* end = bytes + count;
  for (const char* feed = std::find(bytes, end, '\n'); feed != end;
       feed = std::find(feed + 1, end, '\n')) {
    const long long start = at + (feed - bytes) + 1;
    if (kept_count_ == kept_starts_.size()) {
      std::move(kept_starts_.begin() + 1, kept_starts_.end(), kept_starts_.begin());
      --kept_count_;
    }
    kept_starts_[kept_count_++] = start;
    ++line_starts_seen_;
  }
}

bool preview_sink::write_bytes(const char* bytes, std::size_t count) {
  try {
    lines_ += static_cast<std::size_t>(std::count(bytes, bytes + count, '\n'));
    listing_.write_bytes(bytes, count);
    // Read before the comparison runs, since that may set parting_ through depart().
    const bool parted_before = parting_ >= 0;
    const bool written = compare_.write_bytes(bytes, count);
    if (!parted_before) {
      // With 100 bytes written and a parting at 130, only this chunk's first 30 bytes are searched
      // for line starts.
      const long long agreed = parting_ >= 0 ? parting_ - written_ : static_cast<long long>(count);
      note_line_starts(bytes, static_cast<std::size_t>(agreed), written_);
    }
    written_ += static_cast<long long>(count);
    return written;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace dirbake
