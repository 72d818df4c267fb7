/*
 * Puts files into a wanted state, reads back the state they are in, and compares and describes the
 * two for tests that run the whole program. A file_state goes to lay_down before a run; afterwards
 * look_at builds another from the disk, same compares them, and describe words them for a failure.
 * Output is compared in the line breaks of the console the program writes to, which the
 * environment sets once for all functions here.
 */
#include "end_to_end_support.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "program_runner.h"

namespace dirbake::testing {

const std::string console_line_break =
    environment("DIRBAKE_CONSOLE_LINE_BREAK", "lf") == "crlf" ? "\r\n" : "\n";
const bool judge_stderr = environment("DIRBAKE_IGNORE_STDERR", "0") != "1";
// Variables of one file are initialised from top to bottom, so this has to stay below
// console_line_break.
const bool windows_program = console_line_break == "\r\n";

void lay_down(const std::string& path, const file_state& state) {
  switch (state.kind) {
    case file_kind::absent:
      return;
    case file_kind::regular:
      ASSERT_TRUE(write_file(path, state.bytes)) << path;
      break;
    case file_kind::directory:
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
      break;
    case file_kind::link:
      ASSERT_EQ(symlink(state.bytes.c_str(), path.c_str()), 0) << path;
      // A negative owner leaves the owner as it was made.
      if (state.owner >= 0) {
        ASSERT_EQ(
            lchown(path.c_str(), static_cast<uid_t>(state.owner), static_cast<gid_t>(state.owner)),
            0)
            << path;
      }
      // A link must not reach the calls below: chown and chmod follow it and would change its
      // target.
      return;
    case file_kind::fifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
      break;
    case file_kind::device:
      ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 5)), 0) << path;
      break;
  }
  if (state.owner >= 0) {
    ASSERT_EQ(chown(path.c_str(), static_cast<uid_t>(state.owner), static_cast<gid_t>(state.owner)),
              0)
        << path;
  }
  // Set after the owner, since chown may clear the set-user-ID and set-group-ID bits. chmod also
  // gives the exact mode, free of the umask that applied when the file was made.
  if (state.mode >= 0) {
    ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(state.mode)), 0) << path;
  }
}

// Mode and owner are filled in only where expected states them; otherwise they keep their
// defaults, so that same does not fail over something the test left open. Any failure of lstat
// counts as no file.
file_state look_at(const std::string& path, const file_state& expected) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) {
    return file_state::none();
  }
  if (S_ISLNK(status.st_mode)) {
    std::vector<char> target(4096);
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    // readlink adds no closing zero, so the text ends where the returned length says; a failure
    // gives an empty text.
    file_state link = file_state::link_to(std::string(target.data(), length > 0 ? length : 0));
    if (expected.owner >= 0) {
      link.owner = static_cast<int>(status.st_uid);
    }
    return link;
  }
  file_state found;
  if (S_ISDIR(status.st_mode)) {
    found = file_state::folder();
  } else if (S_ISFIFO(status.st_mode)) {
    found = file_state::fifo();
  } else if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
    found = file_state::device();
  } else {
    found = file_state::file(read_file(path));
  }
  if (expected.mode >= 0) {
    // The mask drops the file type and keeps the permission bits with the set-ID and sticky bits.
    found.mode = static_cast<int>(status.st_mode & 07777);
  }
  if (expected.owner >= 0) {
    found.owner = static_cast<int>(status.st_uid);
  }
  return found;
}

std::string describe_bytes(const file_state& state);

std::string describe(const file_state& state) {
  std::string shown = describe_bytes(state);
  if (state.mode >= 0) {
    char octal[16];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(state.mode));
    shown += std::string(", mode ") + octal;
  }
  if (state.owner >= 0) {
    shown += ", owner " + std::to_string(state.owner);
  }
  return shown;
}

std::string describe_bytes(const file_state& state) {
  switch (state.kind) {
    case file_kind::absent:
      return "no file";
    case file_kind::directory:
      return "a directory";
    case file_kind::link:
      return "a link to " + state.bytes;
    case file_kind::fifo:
      return "a FIFO";
    case file_kind::device:
      return "a device";
    case file_kind::regular:
      break;
  }
  std::string shown = "a file of " + std::to_string(state.bytes.size()) + " bytes: \"";
  // The text is cut after 2000 bytes, but the size in front of it is the full one.
  for (std::size_t i = 0; i < state.bytes.size() && i < 2000; ++i) {
    const unsigned char byte = static_cast<unsigned char>(state.bytes[i]);
    if (byte == '\\' || byte == '"') {
      shown += '\\';
      shown += static_cast<char>(byte);
    } else if (byte >= 0x20 && byte < 0x7f) {
      shown += static_cast<char>(byte);
    } else {
      static const char digits[] = "0123456789abcdef";
      shown += "\\x";
      // The high half of the byte comes first: e9 is shown as \xe9.
      shown += digits[byte >> 4];
      shown += digits[byte & 15];
    }
  }
  return shown + (state.bytes.size() > 2000 ? "\"..." : "\"");
}

bool same(const file_state& left, const file_state& right) {
  return left.kind == right.kind && left.bytes == right.bytes && left.mode == right.mode &&
         left.owner == right.owner;
}

// Expects bare line feeds: with CRLF as the console's break, a "\r\n" in the text would come out
// as "\r\r\n".
std::string with_console_line_breaks(const std::string& text) {
  std::string converted;
  for (char byte : text) {
    if (byte == '\n') {
      converted += console_line_break;
    } else {
      converted += byte;
    }
  }
  return converted;
}

// The banner's credit may change; its shape may not: a line break, then
// "DIRBAKE - By " with a name and a contact in parentheses, then a line break.
// Returns what follows the banner.
std::string after_banner(const std::string& output) {
  const std::string& line_break = console_line_break;
  if (output.compare(0, line_break.size(), line_break) != 0) {
    // Without a banner the output is returned whole, and the failure is already recorded.
    ADD_FAILURE() << "the output does not start with a line break";
    return output;
  }
  const std::size_t line_start = line_break.size();
  const std::size_t line_end = output.find(line_break, line_start);
  if (line_end == std::string::npos) {
    ADD_FAILURE() << "the banner line does not end";
    return output;
  }
  const std::string banner = output.substr(line_start, line_end - line_start);
  const std::string prefix = "DIRBAKE - By ";
  // The last " (" is taken, so the name may hold parentheses of its own.
  const std::size_t open = banner.rfind(" (");
  // Name and contact need at least one character each. In "DIRBAKE - By A (b)" the prefix is 13
  // long, open is 14 and the size is 18, just over open + 3. A lone carriage return or line feed
  // inside the line fails as well.
  const bool shaped = banner.compare(0, prefix.size(), prefix) == 0 && open != std::string::npos &&
                      open > prefix.size() && banner.size() > open + 3 && banner.back() == ')' &&
                      banner.find_first_of("\r\n") == std::string::npos;
  EXPECT_TRUE(shaped) << "banner line: \"" << banner << '"';
  return output.substr(line_end + line_break.size());
}

}  // namespace dirbake::testing
