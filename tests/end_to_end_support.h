// What the end-to-end tables share: the state of a file before and after a
// run, laying it down and looking at it, and the console's shape.
//
// DIRBAKE_CONSOLE_LINE_BREAK=crlf expects the console's line breaks as CR LF.
// DIRBAKE_IGNORE_STDERR=1 leaves standard error unjudged, for a launcher
// that talks there itself.
#ifndef DIRBAKE_END_TO_END_SUPPORT_H
#define DIRBAKE_END_TO_END_SUPPORT_H

#include <string>

namespace dirbake::testing {

extern const std::string console_line_break;
extern const bool judge_stderr;
// A Windows program, run by wine.
extern const bool windows_program;

enum class file_kind { absent, regular, directory, link, fifo, device };

// What stands under a name before or after a run.
struct file_state {
  file_kind kind = file_kind::absent;
  std::string bytes;  // the contents of a regular file, the target of a link
  // Permission bits and owner to set before and to find after; -1 for any.
  int mode = -1;
  int owner = -1;

  static file_state none() { return {}; }
  static file_state file(std::string bytes) { return {file_kind::regular, std::move(bytes)}; }
  static file_state folder() { return {file_kind::directory, ""}; }
  static file_state link_to(std::string target) { return {file_kind::link, std::move(target)}; }
  static file_state fifo() { return {file_kind::fifo, ""}; }
  // A device that reads as endless NUL bytes, as /dev/zero does.
  static file_state device() { return {file_kind::device, ""}; }
  file_state with_mode(int bits) const {
    file_state changed = *this;
    changed.mode = bits;
    return changed;
  }
  file_state owned_by(int user) const {
    file_state changed = *this;
    changed.owner = user;
    return changed;
  }
};

void lay_down(const std::string& path, const file_state& state);
// What stands at `path`, its mode and owner taken where `expected` asks.
file_state look_at(const std::string& path, const file_state& expected = {});
std::string describe(const file_state& state);
bool same(const file_state& left, const file_state& right);
std::string with_console_line_breaks(const std::string& text);
// Checks the banner's shape and returns what follows it.
std::string after_banner(const std::string& output);

}  // namespace dirbake::testing

#endif  // DIRBAKE_END_TO_END_SUPPORT_H
