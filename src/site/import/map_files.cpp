// Maps read from open folders: the file judged before it is opened, in
// someone else's folder on what was opened as a place only, and an
// include's path followed down from the map's folder, never through a
// link.
#include "site/import/map_files.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "check/shown_text.h"
#include "io/descent.h"
#include "io/file_streams.h"
#include "site/trust/trust_lookup.h"

namespace dirbake {

namespace {

// gophernicus runs a map that others may run.
constexpr unsigned others_may_run = 0001;

// Reads a file to its end, or to one byte past `most`.
bool read_bounded(const descriptor& file, std::size_t most, std::string& bytes) {
  file_source source(file.number());
  char block[65536];
  bytes.clear();
  for (;;) {
    const long count = source.read_bytes(block, sizeof block);
    if (count < 0) {
      return false;
    }
    if (count == 0) {
      return true;
    }
    bytes.append(block, static_cast<std::size_t>(count));
    // A map of exactly `most` bytes is read on until its end is found, so a size above `most` is
    // the sign of a map that is too long: the result is true either way.
    if (bytes.size() > most) {
      return true;
    }
  }
}

included_map left_out(std::string reason) {
  return {included_map::kind::left_out, "", std::move(reason), ""};
}

included_map run_by_server(std::string reason) {
  return {included_map::kind::program, "", std::move(reason), ""};
}

std::vector<std::string> path_parts(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The test takes in start == size, so a path that ends in a slash gives an empty last part and
  // an empty path gives one part: "a//b/" gives "a", "", "b" and "". The result can be asked for
  // its back() without a test.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

map_file read_map_file(const folder_handle& folder, const folder_trust& trust,
                       const std::string& name, const std::string& called, std::size_t most) {
  map_file result;
  const link_facts link = folder.look_at_entry(name, trust.someone_elses());
  const bool is_link = link.link.type == file_type::link;
  const file_facts& file = is_link ? link.target : link.link;
  // For a link these are the target's facts, so a link that leads to nothing counts as missing,
  // with the error of looking at its target.
  if (!file.exists()) {
    result.missing = true;
    result.error = file.error;
    return result;
  }
  const menu_verdict verdict = judge_read_file(trust, called, link.link, link.target);
  if (verdict.verdict == file_verdict::refuse) {
    result.refusal = verdict.reason;
    return result;
  }
  if (verdict.verdict == file_verdict::cannot_open) {
    result.error = verdict.error;
    return result;
  }
  // gophernicus reads only a regular file as a map.
  if (file.type != file_type::regular) {
    result.refusal = called + (is_link ? " is a link to something that is not a regular file"
                                       : " is not a regular file");
    return result;
  }
  // Mode 0755 has the bit and ends here with nothing opened; mode 0750 lacks it, and the file is
  // read as text.
  if ((file.mode & others_may_run) != 0) {
    result.runs = true;
    return result;
  }
  const std::string path = is_link && !link.target_text.empty() ? link.target_text : name;
  descriptor opened;
  if (trust.someone_elses()) {
    // Judged again on what was opened, which nothing is opened before.
    opened =
        open_judged_file(folder, path, file_access::read, is_link, [&](const file_facts& found) {
          // The name may lead elsewhere since it was looked at, so what was opened must be the
          // same file, still not runnable by others, and pass the same rules. For a link, the
          // link's own facts go first and those of the opened file stand for its target.
          return found.same_file_as(file) && (found.mode & others_may_run) == 0 &&
                 judge_read_file(trust, called, is_link ? link.link : found, found).verdict ==
                     file_verdict::use;
        });
  } else {
    open_options options;
    options.wait = false;
    options.follow_links = is_link;
    opened = folder.open_file(path, file_access::read, options, &file);
  }
  if (!opened.is_open()) {
    result.error = errno;
    return result;
  }
  if (!read_bounded(opened, most, result.bytes)) {
    result.error = errno;
    result.read_error = true;
    return result;
  }
  result.read = true;
  return result;
}

included_map folder_includes::fetch(std::string_view name, std::size_t budget) {
  const std::string quoted_name = quoted(name);
  const included_map handed_to_shell =
      run_by_server("hands " + quoted_name + " to the shell, as no file has that name,");
  if (name.empty()) {
    return handed_to_shell;
  }
  std::string_view inside = name;
  std::size_t climb = 0;
  if (name[0] == '/') {
    const std::string& top = place_.top_path;
    // The prefix must end at a slash or at the name's end: with the top "/srv/site",
    // "/srv/site2/x" is outside, while "/srv/site/a" leaves "/a" to be walked from the top.
    const bool below_top = !top.empty() && name.substr(0, top.size()) == top &&
                           (top == "/" || name.size() == top.size() || name[top.size()] == '/');
    if (!below_top) {
      return left_out("it lies outside the site");
    }
    inside = name.substr(top.size());
    climb = place_.depth;
  }
  folder_handle current = folder_.duplicate();
  std::size_t level = place_.depth;
  // `level` counts the folders between `current` and the top and falls with each step up, so an
  // absolute name starts its walk at level 0.
  for (; climb > 0; --climb, --level) {
    current = current.open_parent();
  }
  const std::vector<std::string> parts = path_parts(inside);
  for (std::size_t index = 0; index + 1 < parts.size() && current.is_open(); ++index) {
    const std::string& part = parts[index];
    if (part.empty() || part == ".") {
      continue;
    }
    if (part == "..") {
      // From depth 1, "../../x" reaches the top with its first ".." and is refused at the second,
      // before a parent of the top is opened.
      if (level == 0) {
        return left_out("it lies outside the site");
      }
      current = current.open_parent();
      --level;
      continue;
    }
    const file_facts step = current.look(part);
    if (!step.exists()) {
      return handed_to_shell;
    }
    // A link on the way shows its own type here, not its target's, so it stops the walk even where
    // it leads to a folder inside the site.
    if (step.type != file_type::directory) {
      return left_out("the folder " + quoted(part) + " on its way is a link or no folder");
    }
    current = current.open_subfolder(part);
    ++level;
  }
  if (!current.is_open()) {
    return left_out("a folder on its way cannot be opened");
  }
  const std::string& last = parts.back();
  if (last.empty() || last == "." || last == "..") {
    return left_out("it names a folder");
  }
  // The rules are those of the folder the walk ended in, not of the map's own folder.
  const map_file file =
      read_map_file(current, trust_of(current, true), last, "the included file", budget);
  if (file.missing) {
    return handed_to_shell;
  }
  if (file.runs) {
    return run_by_server("runs " + quoted_name + ", which others may run,");
  }
  // A refused file has `read` false too and no error set, so its reason must be taken before the
  // next test.
  if (!file.refusal.empty()) {
    return left_out(file.refusal);
  }
  if (!file.read) {
    return left_out(std::string("it cannot be read (") + std::strerror(file.error) + ")");
  }
  return {included_map::kind::map, file.bytes, "", std::string(name)};
}

}  // namespace dirbake
