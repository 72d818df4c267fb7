/*
 * Moves bytes between memory and open descriptors, turning the short or interrupted calls a system
 * may give into whole results. Sequential reads and writes go through the source and the sink,
 * which start wherever the descriptor stands. The functions that take an offset serve patching and
 * copying, and on both systems a write at an offset moves the descriptor's place, so `move_to`
 * must come before sequential work resumes. Nothing here opens or closes a descriptor.
 */
#include "io/file_streams.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#if defined(_WIN32)
#include <io.h>

#include <cstdio>
#else
#include <unistd.h>
#endif

namespace dirbake {

namespace {

// One call never asks for more than the system takes in one.
constexpr std::size_t largest_call = 1 << 30;

#if defined(_WIN32)
long read_some(int descriptor, char* buffer, std::size_t count) {
  // The result comes back as an int, which 1 << 30 still fits.
  return _read(descriptor, buffer,
               static_cast<unsigned>(count < largest_call ? count : largest_call));
}
long write_some(int descriptor, const char* bytes, std::size_t count) {
  return _write(descriptor, bytes,
                static_cast<unsigned>(count < largest_call ? count : largest_call));
}
bool seek_to(int descriptor, long long offset) {
  return _lseeki64(descriptor, offset, SEEK_SET) == offset;
}
#else
long read_some(int descriptor, char* buffer, std::size_t count) {
  return static_cast<long>(read(descriptor, buffer, count < largest_call ? count : largest_call));
}
long write_some(int descriptor, const char* bytes, std::size_t count) {
  return static_cast<long>(write(descriptor, bytes, count < largest_call ? count : largest_call));
}
bool seek_to(int descriptor, long long offset) {
  return lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) == offset;
}
#endif

bool write_all(int descriptor, const char* bytes, std::size_t count) {
  while (count > 0) {
    const long written = write_some(descriptor, bytes, count);
    // errno means something only after a negative result; an interrupted call wrote nothing, so
    // the same bytes are tried again.
    if (written < 0 && errno == EINTR) {
      continue;
    }
    // Zero counts as failure too, or the loop could spin without progress.
    if (written <= 0) {
      return false;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

long file_source::read_bytes(char* buffer, std::size_t capacity) {
  if (ended_) {
    return 0;
  }
  for (;;) {
    const long count = read_some(descriptor_, buffer, capacity);
    if (count >= 0 || errno != EINTR) {
      if (count < 0) {
        return -1;
      }
      read_ += count;
      // With size 10 and capacity 64, a read of 10 ends the file, and the next call returns 0
      // without asking the system. A full read proves nothing, and with size -1 only a read of 0
      // tells the end.
      ended_ = size_ >= 0 && read_ >= size_ && static_cast<std::size_t>(count) < capacity;
      return count;
    }
  }
}

bool file_sink::write_bytes(const char* bytes, std::size_t count) {
  // Counted before the write, so after a failure the total includes bytes that may not have
  // reached the file.
  written_ += static_cast<long long>(count);
  return write_all(descriptor_, bytes, count);
}

long long read_at(int descriptor, char* buffer, std::size_t count, long long offset) {
#if defined(_WIN32)
  // Here the read moves the descriptor's place; `pread` below leaves it alone.
  if (!seek_to(descriptor, offset)) {
    return -1;
  }
#endif
  const std::size_t wanted = count < largest_call ? count : largest_call;
  for (;;) {
#if defined(_WIN32)
    const long got = read_some(descriptor, buffer, wanted);
#else
    const long got =
        static_cast<long>(pread(descriptor, buffer, wanted, static_cast<off_t>(offset)));
#endif
    if (got >= 0 || errno != EINTR) {
      return got < 0 ? -1 : got;
    }
  }
}

bool write_at(int descriptor, const char* bytes, std::size_t count, long long offset) {
  return seek_to(descriptor, offset) && write_all(descriptor, bytes, count);
}

bool move_to(int descriptor, long long offset) {
  return seek_to(descriptor, offset);
}

bool copy_start(int from, int to, long long count, long long offset, std::vector<char>& buffer) {
  constexpr long long piece_size = 64 * 1024;
  const auto wanted_size = static_cast<std::size_t>(count < piece_size ? count : piece_size);
  if (buffer.size() < wanted_size) {
    buffer.resize(wanted_size);
  }
  // For 150000 bytes and an empty buffer, the pieces are 65536, 65536 and 18928; a larger buffer
  // is used whole. A short read just makes for another round.
  for (long long done = 0; done < count;) {
    const std::size_t wanted = static_cast<std::size_t>(
        count - done < static_cast<long long>(buffer.size()) ? count - done : buffer.size());
    const long long got = read_at(from, buffer.data(), wanted, done);
    // A source that ends before `count` fails the copy, and the pieces already written stay.
    if (got <= 0 || !write_at(to, buffer.data(), static_cast<std::size_t>(got), offset + done)) {
      return false;
    }
    done += got;
  }
  return true;
}

bool cut_to(int descriptor, long long length) {
#if defined(_WIN32)
  return _chsize_s(descriptor, length) == 0;
#else
  return ftruncate(descriptor, static_cast<off_t>(length)) == 0;
#endif
}

}  // namespace dirbake
