#include "menu_entries.h"

#include <array>

namespace dirbake {

namespace {

// Cache lines end in CR LF on every platform, because the cache is written
// in binary.
constexpr std::string_view line_end = "\r\n";

enum class keyword : unsigned char { unknown, info, name, type, path, host, port };

// Apart from ":", the keywords are words of four letters whose third letters
// differ, so one look-up and one comparison tell a key's meaning. That keeps
// the run free of a chain of guesses at every line.
constexpr std::array<keyword, 256> make_third_letter_table() {
  std::array<keyword, 256> meanings{};
  meanings['m'] = keyword::name;
  meanings['p'] = keyword::type;
  meanings['t'] = keyword::path;
  meanings['s'] = keyword::host;
  meanings['r'] = keyword::port;
  return meanings;
}
constexpr std::array<keyword, 256> meaning_by_third_letter = make_third_letter_table();
constexpr const char* four_letter_spellings[] = {"", "", "name", "type", "path", "host", "port"};

keyword keyword_of(std::string_view key) {
  if (key.size() == 1) {
    return key[0] == ':' ? keyword::info : keyword::unknown;
  }
  if (key.size() != 4) {
    return keyword::unknown;
  }
  const keyword candidate = meaning_by_third_letter[static_cast<unsigned char>(key[2])];
  const char* spelling = four_letter_spellings[static_cast<int>(candidate)];
  if (candidate == keyword::unknown || std::memcmp(key.data(), spelling, 4) != 0) {
    return keyword::unknown;
  }
  return candidate;
}

// Copying a whole short field is cheaper than copying text into it, and
// constants made while compiling are there before any code runs.
constexpr bounded_text<6> default_port("70");
constexpr bounded_text<2> top_menu_type("1");

void write_pending_entry(menu_entry& entry, cache_writer& cache) {
  if (entry.pending) {
    write_entry_line(cache, entry);
  }
}

void start_entry(menu_entry& entry, std::string_view name, cache_writer& cache) {
  write_pending_entry(entry, cache);
  entry.name.assign_padded(name);
  entry.type.clear();
  entry.port.assign(default_port);
  entry.pending = true;
}

void add_info_text(menu_entry& entry, std::string_view text, cache_writer& cache) {
  write_pending_entry(entry, cache);
  entry.pending = false;
  write_info_line(cache, text);
}

// An empty selector names the top menu, so its type is always 1; otherwise
// the selector's first character stands in for a type not given.
void set_path(menu_entry& entry, std::string_view path) {
  entry.path.assign_padded(path);
  const std::string_view stored = entry.path.view();
  if (stored.empty()) {
    entry.type.assign(top_menu_type);
  } else if (entry.type.empty()) {
    entry.type.assign(stored.substr(0, 1));
  }
}

}  // namespace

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

void cache_writer::append_slowly(std::string_view bytes) {
  while (bytes.size() > buffer_capacity - buffered_) {
    const std::size_t room = buffer_capacity - buffered_;
    std::memcpy(buffer_ + buffered_, bytes.data(), room);
    buffered_ += room;
    bytes.remove_prefix(room);
    hand_over_buffer();
  }
  append(bytes);
}

bool apply_directive(menu_entry& entry, const directive& line, cache_writer& cache) {
  switch (keyword_of(line.key())) {
    case keyword::info:
      add_info_text(entry, line.value(), cache);
      return true;
    case keyword::name:
      start_entry(entry, line.value(), cache);
      return true;
    case keyword::type:
      entry.type.assign_padded(line.value());
      return true;
    case keyword::path:
      set_path(entry, line.value());
      return true;
    case keyword::host:
      entry.host.assign_padded(line.value());
      return true;
    case keyword::port:
      entry.port.assign_padded(line.value());
      return true;
    case keyword::unknown:
      break;
  }
  return false;
}

void finish_menu(menu_entry& entry, cache_writer& cache) {
  write_pending_entry(entry, cache);
  entry.pending = false;
}

void write_entry_line(cache_writer& cache, const menu_entry& entry) {
  cache.append_line(entry.type, entry.name, "\t", entry.path, "\t", entry.host, "\t", entry.port,
                    line_end);
}

void write_info_line(cache_writer& cache, std::string_view text) {
  cache.append_line("i", text, "\ti\t\t", line_end);
}

}  // namespace dirbake
