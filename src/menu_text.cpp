#include "menu_text.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace dirbake {

namespace {

constexpr char carriage_return = '\r';
constexpr char line_feed = '\n';
// The DOS end-of-file mark: nothing after it belongs to the menu.
constexpr char control_z = '\x1a';

// The bytes that end a run of text copied into a piece; a NUL is copied
// and cuts the piece's text afterwards.
bool ends_a_run(char byte) {
  return byte == line_feed || byte == carriage_return || byte == control_z;
}

bool is_blank_after_end_mark(char byte) {
  return byte == ' ' || byte == '\t' || byte == carriage_return || byte == line_feed ||
         byte == control_z || byte == '\0';
}

}  // namespace

menu_reader::~menu_reader() {
  if (read_ahead_announced_) {
    source_.read_bytes(spare_block_->bytes, block_capacity);
  }
}

// Whatever an earlier block left there, the bytes looked at past the end
// read the same.
void menu_reader::prepare_block(char* buffer, long count) {
  block& prepared = buffer == blocks_[0].bytes ? blocks_[0] : blocks_[1];
  const std::size_t length = count > 0 ? static_cast<std::size_t>(count) : 0;
  std::memset(prepared.bytes + length, 0, sizeof prepared.bytes - block_capacity);
  prepared.stops.map(prepared.bytes, length);
  prepared.mapped = count;
}

// Takes the spare block, reads until it is full or the source has no more,
// and lets the source fill the other one meanwhile.
bool menu_reader::read_next_block() {
  std::swap(block_, spare_block_);
  read_ahead_announced_ = false;
  position_ = 0;
  length_ = 0;
  while (!source_done_ && length_ < block_capacity) {
    const long count = source_.read_bytes(block_->bytes + length_, block_capacity - length_);
    if (count <= 0) {
      source_done_ = true;
      source_failed_ = count < 0;
      break;
    }
    length_ += static_cast<std::size_t>(count);
  }
  if (block_->mapped != static_cast<long>(length_)) {
    prepare_block(block_->bytes, static_cast<long>(length_));
  }
  if (!source_done_) {
    spare_block_->mapped = -1;
    source_.read_ahead_into(spare_block_->bytes, block_capacity, *this);
    read_ahead_announced_ = true;
  }
  return length_ > 0;
}

// The common piece, plain text that ends in LF or CR LF or fills the piece,
// taken where it stands in the block. Near the block's end, where a piece
// may go on in the next block, every piece is put together in `piece_`.
bool menu_reader::take_plain_piece(std::string_view& piece) {
  const std::size_t start = position_;
  if (length_ - start <= line_piece_capacity + piece_padding) {
    return false;
  }
  const std::size_t stop = block_->stops.next_stop(start, start + line_piece_capacity);
  std::size_t next_start = stop;
  if (stop == start + line_piece_capacity) {
    facts_ = {piece_end::capacity, false};
  } else if (block_->bytes[stop] == line_feed) {
    next_start = stop + 1;
    facts_ = {piece_end::line_feed, false};
  } else if (block_->bytes[stop] == carriage_return && block_->bytes[stop + 1] == line_feed) {
    next_start = stop + 2;
    facts_ = {piece_end::line_feed, false};
  } else {
    return false;
  }
  piece = std::string_view(block_->bytes + start, stop - start);
  position_ = next_start;
  return true;
}

// Nothing after the mark belongs to the menu, not even a failed read; what
// is left of the block is kept aside for `text_after_end_mark`.
void menu_reader::stop_at_end_mark() {
  end_mark_seen_ = true;
  more_after_mark_block_ = !source_done_;
  after_mark_start_ = position_;
  after_mark_end_ = length_;
  length_ = position_;
  source_done_ = true;
  source_failed_ = false;
}

// Any other piece, byte by byte: CRs anywhere, a Ctrl-Z, a NUL, the end of
// the file, or a piece that runs past the block.
read_status menu_reader::assemble_piece(std::string_view& piece) {
  std::size_t length = 0;
  bool line_feed_seen = false;
  // The line feed counts towards the piece's capacity, so it fits only while
  // fewer than the capacity's characters have been taken.
  while (!line_feed_seen && length < line_piece_capacity) {
    if (position_ == length_ && !read_next_block()) {
      if (source_failed_) {
        return read_status::read_error;
      }
      break;
    }
    const char* run = block_->bytes + position_;
    const std::size_t room = std::min(length_ - position_, line_piece_capacity - length);
    std::size_t run_length = 0;
    while (run_length < room && !ends_a_run(run[run_length])) {
      ++run_length;
    }
    std::memcpy(piece_ + length, run, run_length);
    length += run_length;
    position_ += run_length;
    if (run_length == room) {
      continue;
    }
    const char stop = block_->bytes[position_++];
    if (stop == control_z) {
      stop_at_end_mark();
      break;
    }
    line_feed_seen = stop == line_feed;
  }
  if (length == 0 && !line_feed_seen) {
    return read_status::end_of_file;
  }
  piece = finish_piece(length, line_feed_seen);
  return read_status::piece;
}

// A NUL ends the text of the piece put together in `piece_`.
std::string_view menu_reader::finish_piece(std::size_t length, bool line_feed_seen) {
  facts_.end = line_feed_seen                  ? piece_end::line_feed
               : length == line_piece_capacity ? piece_end::capacity
                                               : piece_end::end_of_text;
  const void* nul = std::memchr(piece_, '\0', length);
  facts_.cut_at_nul = nul != nullptr;
  if (nul != nullptr) {
    length = static_cast<std::size_t>(static_cast<const char*>(nul) - piece_);
  }
  return std::string_view(piece_, length);
}

read_status read_menu_line(menu_reader& reader, std::string_view& piece) {
  if (reader.take_plain_piece(piece)) {
    return read_status::piece;
  }
  return reader.assemble_piece(piece);
}

bool menu_reader::text_after_end_mark() {
  if (!end_mark_seen_) {
    return false;
  }
  std::size_t from = after_mark_start_;
  std::size_t to = after_mark_end_;
  source_done_ = !more_after_mark_block_;
  for (;;) {
    if (!std::all_of(block_->bytes + from, block_->bytes + to, is_blank_after_end_mark)) {
      return true;
    }
    if (!read_next_block()) {
      return false;
    }
    from = 0;
    to = length_;
  }
}

}  // namespace dirbake
