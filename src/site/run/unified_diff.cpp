// The hunks as diff -u cuts them: a change less than twice the context
// from the next shares its hunk, so that no line is shown twice.
#include "site/run/unified_diff.h"

#include <algorithm>

namespace dirbake {

namespace {

using offset = std::ptrdiff_t;

// Signed, so that context reaching above the first line goes negative and can be clamped to 0
// instead of wrapping round.
constexpr offset context_lines = unified_context_lines;

// Takes lines counted from 0, both ends included, and writes them counted from 1: with no lines
// before, 2 to 9 becomes "3,8" and 4 to 4 just "5".
void append_range(std::string& out, offset first, offset last, std::size_t lines_before) {
  const auto number = [&](offset line) {
    return std::to_string(static_cast<unsigned long long>(line) + lines_before + 1);
  };
  // An empty range is headed by the line it comes after: first 0 and last -1 give "0,0" when
  // lines_before is 0.
  if (last < first) {
    out += std::to_string(static_cast<unsigned long long>(last + 1) + lines_before) + ",0";
  } else if (last == first) {
    out += number(first);
  } else {
    out += number(first) + "," + std::to_string(last - first + 1);
  }
}

void append_line(std::string& out, char mark, std::string_view line, const line_shower& show) {
  out += mark;
  // The line feed is held back from show and written here, so that a line lacking one gets the
  // marker instead.
  const bool ends = !line.empty() && line.back() == '\n';
  show(out, ends ? line.substr(0, line.size() - 1) : line);
  out += ends ? "\n" : "\n\\ No newline at end of file\n";
}

}  // namespace

std::string unified_diff(const std::vector<std::string_view>& old_lines,
                         const std::vector<std::string_view>& new_lines,
                         const std::vector<line_change>& changes, const diff_headers& headers,
                         std::size_t lines_before, const line_shower& show) {
  if (changes.empty()) {
    return "";
  }
  std::string out = "--- " + headers.old_name + "\n+++ " + headers.new_name + "\n";
  const offset old_count = static_cast<offset>(old_lines.size());
  const offset new_count = static_cast<offset>(new_lines.size());
  std::size_t hunk_start = 0;
  while (hunk_start < changes.size()) {
    // A hunk goes on while fewer than twice the context of unchanged lines
    // stand between one change and the next.
    std::size_t hunk_end = hunk_start + 1;
    while (hunk_end < changes.size()) {
      const line_change& before = changes[hunk_end - 1];
      // The unchanged old lines between two changes. With a context of 3, a gap of 6 still joins
      // them, as their contexts would touch, and a gap of 7 starts a new hunk.
      const offset gap = static_cast<offset>(changes[hunk_end].old_first) -
                         static_cast<offset>(before.old_first + before.deleted);
      if (gap >= 2 * context_lines + 1) {
        break;
      }
      ++hunk_end;
    }
    const line_change& first = changes[hunk_start];
    const line_change& last = changes[hunk_end - 1];
    const offset old_first =
        std::max<offset>(static_cast<offset>(first.old_first) - context_lines, 0);
    const offset new_first =
        std::max<offset>(static_cast<offset>(first.new_first) - context_lines, 0);
    // A pure insertion deletes nothing, so this is the line before it, or -1 at the top of the
    // text.
    offset old_last = static_cast<offset>(last.old_first + last.deleted) - 1;
    offset new_last = static_cast<offset>(last.new_first + last.inserted) - 1;
    old_last = old_last < old_count - context_lines ? old_last + context_lines : old_count - 1;
    new_last = new_last < new_count - context_lines ? new_last + context_lines : new_count - 1;
    out += "@@ -";
    append_range(out, old_first, old_last, lines_before);
    out += " +";
    append_range(out, new_first, new_last, lines_before);
    out += " @@\n";
    offset old_line = old_first;
    std::size_t next = hunk_start;
    while (old_line <= old_last) {
      // After the hunk's last change, next may equal changes.size(), so it is tested before
      // changes[next] is read.
      if (next == hunk_end || old_line < static_cast<offset>(changes[next].old_first)) {
        append_line(out, ' ', old_lines[static_cast<std::size_t>(old_line++)], show);
        continue;
      }
      const line_change& change = changes[next++];
      for (std::size_t line = 0; line < change.deleted; ++line) {
        append_line(out, '-', old_lines[change.old_first + line], show);
      }
      for (std::size_t line = 0; line < change.inserted; ++line) {
        append_line(out, '+', new_lines[change.new_first + line], show);
      }
      // An insertion alone leaves old_line where it is, so the old line at that place follows as
      // context.
      old_line += static_cast<offset>(change.deleted);
    }
    // A hunk that ends in lines only added has them after its last
    // context line of the old text.
    while (next < hunk_end) {
      const line_change& change = changes[next++];
      for (std::size_t line = 0; line < change.inserted; ++line) {
        append_line(out, '+', new_lines[change.new_first + line], show);
      }
    }
    hunk_start = hunk_end;
  }
  return out;
}

}  // namespace dirbake
