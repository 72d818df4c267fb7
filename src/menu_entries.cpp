#include "menu_entries.h"

namespace dirbake {

namespace {

// Cache lines end in CR LF on every platform, because the cache is written
// in binary.
constexpr std::string_view line_end = "\r\n";

// Compares with a length known while compiling, so that the comparison of
// every key stays a few instructions.
template <std::size_t size>
bool is_keyword(std::string_view key, const char (&keyword)[size]) {
  return key.size() == size - 1 && std::memcmp(key.data(), keyword, size - 1) == 0;
}

void write_pending_entry(menu_entry& entry, cache_writer& cache) {
  if (entry.pending) {
    write_entry_line(cache, entry);
  }
}

void start_entry(menu_entry& entry, std::string_view name, cache_writer& cache) {
  write_pending_entry(entry, cache);
  entry.name.assign(name);
  entry.type.clear();
  entry.port.assign("70");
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
  entry.path.assign(path);
  const std::string_view stored = entry.path.view();
  if (stored.empty()) {
    entry.type.assign("1");
  } else if (entry.type.empty()) {
    entry.type.assign(stored.substr(0, 1));
  }
}

}  // namespace

bool cache_writer::flush() {
  if (!failed_ && buffered_ > 0) {
    failed_ = !sink_.write_bytes(buffer_, buffered_);
  }
  buffered_ = 0;
  return !failed_;
}

void cache_writer::append_slowly(std::string_view bytes) {
  flush();
  if (bytes.size() >= buffer_capacity) {
    if (!failed_) {
      failed_ = !sink_.write_bytes(bytes.data(), bytes.size());
    }
    return;
  }
  append(bytes);
}

bool apply_directive(menu_entry& entry, const directive& line, cache_writer& cache) {
  const std::string_view key = line.key();
  if (is_keyword(key, ":")) {
    add_info_text(entry, line.value(), cache);
  } else if (is_keyword(key, "name")) {
    start_entry(entry, line.value(), cache);
  } else if (is_keyword(key, "type")) {
    entry.type.assign(line.value());
  } else if (is_keyword(key, "path")) {
    set_path(entry, line.value());
  } else if (is_keyword(key, "host")) {
    entry.host.assign(line.value());
  } else if (is_keyword(key, "port")) {
    entry.port.assign(line.value());
  } else {
    return false;
  }
  return true;
}

void finish_menu(menu_entry& entry, cache_writer& cache) {
  write_pending_entry(entry, cache);
  entry.pending = false;
}

void write_entry_line(cache_writer& cache, const menu_entry& entry) {
  cache.append_line({entry.type.view(), entry.name.view(), "\t", entry.path.view(), "\t",
                     entry.host.view(), "\t", entry.port.view(), line_end});
}

void write_info_line(cache_writer& cache, std::string_view text) {
  cache.append_line({"i", text, "\ti\t\t", line_end});
}

}  // namespace dirbake
