// Everything an import does on disk is in this file: the gophermap and the
// maps it includes read from the open folder, the folder's place in the
// site found from the folders above it, and the new menu put in place.
#include "site/import/import_run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

#include "check/shown_text.h"
#include "io/file_streams.h"
#include "io/folder_handle.h"
#include "io/path_text.h"
#include "io/temporary_files.h"
#include "site/import/gophermap_import.h"
#include "site/run/tree_walk.h"
#include "site/trust/menu_file.h"
#include "site/trust/trust_lookup.h"
#include "site/trust/trust_rules.h"

namespace dirbake {

namespace {

constexpr const char* gophermap_name = "gophermap";
constexpr const char* menu_name = "menu";
// A leading dot keeps the file out of a server's listing of the folder.
constexpr const char* new_menu_prefix = ".menu-";
// How far up a folder's place in the site is looked for.
constexpr std::size_t most_levels_up = 256;
// gophernicus runs a map that others may run.
constexpr unsigned others_may_run = 0001;

// Where a folder stands in the site, as the server names it.
struct folder_place {
  bool found = false;
  // Why not, where it is not.
  std::string failure;
  std::string selector = "/";
  // The top's path, from the root of the file system, as a map's include
  // of an absolute path names it; empty where it is not known.
  std::string top_path;
  // How many folders the folder lies below the top.
  std::size_t depth = 0;
};

std::string folder_line(const std::string& path, const std::string& message) {
  return with_controls_escaped(path) + ": " + message + "\n";
}

// A path made absolute from the current folder, and its "." and ".."
// taken away as text.
std::string absolute_path(const std::string& path) {
  std::string whole = path;
#if !defined(_WIN32)
  if (whole.empty() || whole[0] != '/') {
    std::string here(4096, '\0');
    if (getcwd(&here[0], here.size()) == nullptr) {
      return "";
    }
    here.resize(std::strlen(here.c_str()));
    whole = here + "/" + whole;
  }
#else
  if (whole.size() < 2 || whole[1] != ':') {
    return "";
  }
#endif
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= whole.size()) {
    std::size_t end = whole.find('/', start);
    if (end == std::string::npos) {
      end = whole.size();
    }
    const std::string part = whole.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) {
        parts.pop_back();
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string normal;
  for (const std::string& part : parts) {
    normal += "/" + part;
  }
  return normal.empty() ? "/" : normal;
}

// The name a folder has in its parent, found by what it is.
std::string name_in(const folder_handle& parent, const file_facts& child) {
  std::vector<folder_entry> entries;
  if (!parent.list(entries)) {
    return "";
  }
  for (const folder_entry& entry : entries) {
    if (entry.type != file_type::directory && entry.type != file_type::absent) {
      continue;
    }
    if (parent.look(entry.name).same_file_as(child)) {
      return entry.name;
    }
  }
  return "";
}

struct account {
  std::string name;
  std::string home;
};

// The account whose HOME/`folder_name` the folder is, as gophernicus finds
// ~USER: by the owner of that folder.
bool account_of(const folder_handle& folder, const std::string& folder_name, account& found) {
#if defined(_WIN32)
  (void)folder;
  (void)folder_name;
  (void)found;
  return false;
#else
  struct passwd entry;
  struct passwd* result = nullptr;
  std::vector<char> text(16384);
  if (getpwuid_r(static_cast<uid_t>(folder.facts().owner), &entry, text.data(), text.size(),
                 &result) != 0 ||
      result == nullptr || result->pw_dir == nullptr || result->pw_name == nullptr) {
    return false;
  }
  const std::string home = result->pw_dir;
  const folder_handle users_folder = folder_handle::open_named(joined_path(home, folder_name));
  if (!users_folder.is_open() || !users_folder.facts().same_file_as(folder.facts())) {
    return false;
  }
  found = {result->pw_name, home};
  return true;
#endif
}

std::string selector_of(const std::string& start, const std::vector<std::string>& names_up) {
  std::string selector = start;
  for (auto name = names_up.rbegin(); name != names_up.rend(); ++name) {
    selector += *name + "/";
  }
  return selector;
}

folder_place user_place(const account& user, const std::string& folder_name,
                        const std::vector<std::string>& names_up) {
  folder_place place;
  place.found = true;
  place.selector = selector_of("/~" + user.name + "/", names_up);
  place.top_path = absolute_path(joined_path(user.home, folder_name));
  place.depth = names_up.size();
  return place;
}

class importer {
 public:
  explicit importer(const import_request& request) : request_(request) {}
  int run();

 private:
  bool open_root();
  void import_named(const std::string& path);
  void import_tree(const std::string& path);
  folder_place place_of(const folder_handle& folder, const std::string& path) const;
  folder_place place_below(const folder_place& parent, const folder_handle& folder,
                           const std::string& name) const;
  void import_folder(const folder_handle& folder, const std::string& path,
                     const folder_place& place, bool walked);
  std::string import_gophermap_of(const folder_handle& folder, const std::string& path,
                                  const folder_place& place, const folder_trust& trust,
                                  std::string& report);
  void say(const std::string& lines, bool failed);

  const import_request& request_;
  folder_handle root_;
  std::string root_path_;
  bool all_imported_ = true;
};

// Messages go to standard output, but for --print, whose output is the
// menu.
void importer::say(const std::string& lines, bool failed) {
  if (failed) {
    all_imported_ = false;
  }
  std::FILE* stream = request_.print ? stderr : stdout;
  std::fputs(lines.c_str(), stream);
  std::fflush(stream);
}

bool importer::open_root() {
  if (request_.root.empty()) {
    return true;
  }
  root_ = folder_handle::open_named(request_.root);
  if (!root_.is_open()) {
    say(folder_line(request_.root, "Error opening folder."), true);
    return false;
  }
  root_path_ = absolute_path(request_.root);
  return true;
}

// Up from the folder to the top named, or to a user's folder, whichever
// comes first; with neither asked for, the folder is the top.
folder_place importer::place_of(const folder_handle& folder, const std::string& path) const {
  folder_place place;
  if (!root_.is_open() && request_.user_folders.empty()) {
    place.found = true;
    place.top_path = absolute_path(path);
    return place;
  }
  folder_handle current = folder.duplicate();
  std::vector<std::string> names_up;
  for (std::size_t level = 0; level < most_levels_up && current.is_open(); ++level) {
    if (root_.is_open() && current.facts().same_file_as(root_.facts())) {
      place.found = true;
      place.selector = selector_of("/", names_up);
      place.top_path = root_path_;
      place.depth = names_up.size();
      return place;
    }
    folder_handle parent = current.open_parent();
    if (!parent.is_open() || parent.facts().same_file_as(current.facts())) {
      break;
    }
    const std::string name = name_in(parent, current.facts());
    if (name.empty()) {
      break;
    }
    account user;
    if (!request_.user_folders.empty() && name == request_.user_folders &&
        account_of(current, name, user)) {
      return user_place(user, name, names_up);
    }
    names_up.push_back(name);
    current = std::move(parent);
  }
  if (root_.is_open()) {
    place.failure = "the folder is not below the top " + with_controls_escaped(request_.root);
    return place;
  }
  place.found = true;
  place.top_path = absolute_path(path);
  return place;
}

folder_place importer::place_below(const folder_place& parent, const folder_handle& folder,
                                   const std::string& name) const {
  account user;
  if (!request_.user_folders.empty() && name == request_.user_folders &&
      account_of(folder, name, user)) {
    return user_place(user, name, {});
  }
  folder_place place = parent;
  place.selector += name + "/";
  ++place.depth;
  return place;
}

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
    if (bytes.size() > most) {
      return true;
    }
  }
}

// A file read as the trust rules of its folder allow, with the reason it
// was not where it is not.
struct read_file {
  bool read = false;
  bool read_error = false;
  bool missing = false;
  bool runs = false;
  std::string refusal;
  int error = 0;
  std::string bytes;
};

read_file read_map_file(const folder_handle& folder, const folder_trust& trust,
                        const std::string& name, const std::string& called, std::size_t most) {
  read_file result;
  const link_facts link = folder.look_at_entry(name, trust.someone_elses());
  const bool is_link = link.link.type == file_type::link;
  const file_facts& file = is_link ? link.target : link.link;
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
  if ((file.mode & others_may_run) != 0) {
    result.runs = true;
    return result;
  }
  open_options options;
  options.wait = false;
  options.follow_links = is_link;
  const std::string path = is_link && !link.target_text.empty() ? link.target_text : name;
  const descriptor opened = folder.open_file(path, file_access::read, options, &file);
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

// The maps a gophermap includes, reached from its folder as gophernicus
// reaches them from its working folder, and only inside the site.
class folder_includes : public include_source {
 public:
  folder_includes(const folder_handle& folder, const folder_place& place)
      : folder_(folder), place_(place) {}
  included_map fetch(std::string_view name, std::size_t budget) override;

 private:
  const folder_handle& folder_;
  const folder_place& place_;
};

included_map left_out(std::string reason) {
  return {included_map::kind::left_out, "", std::move(reason), ""};
}

included_map run_by_server(std::string reason) {
  return {included_map::kind::program, "", std::move(reason), ""};
}

std::vector<std::string> path_parts(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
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
  const read_file file =
      read_map_file(current, trust_of(current, true), last, "the included file", budget);
  if (file.missing) {
    return handed_to_shell;
  }
  if (file.runs) {
    return run_by_server("runs " + quoted_name + ", which others may run,");
  }
  if (!file.refusal.empty()) {
    return left_out(file.refusal);
  }
  if (!file.read) {
    return left_out(std::string("it cannot be read (") + std::strerror(file.error) + ")");
  }
  return {included_map::kind::map, file.bytes, "", std::string(name)};
}

enum class placing { done, name_taken, failed };

// Renames the new file to `name` unless a file of that name is there: a
// link made to it fails where the name is taken, where the system has
// links; elsewhere a rename does.
placing put_beside(temporary_file& file, const folder_handle& folder, const std::string& name) {
#if defined(_WIN32)
  // Windows renames nothing over a file that is there.
  if (std::rename((folder.path() + file.name()).c_str(), (folder.path() + name).c_str()) == 0) {
    file.discard();
    return placing::done;
  }
  return folder.look(name).exists() ? placing::name_taken : placing::failed;
#else
  const int at = folder.system_descriptor();
  if (linkat(at, file.name().c_str(), at, name.c_str(), 0) == 0) {
    file.discard();
    return placing::done;
  }
  if (errno == EEXIST) {
    return placing::name_taken;
  }
  // A file system without hard links: the name is looked at, then taken.
  if (folder.look(name).exists()) {
    return placing::name_taken;
  }
  return file.put_in_place(name) ? placing::done : placing::failed;
#endif
}

// The menu made as a cache is: a new file in the folder, given its mode
// and, in someone else's folder, to the owner before a byte is written,
// then put in place once complete.
std::string write_menu(const folder_handle& folder, const folder_trust& trust,
                       const std::string& menu) {
  temporary_file file(folder, new_menu_prefix);
  if (!file.is_open()) {
    return "Error writing menu file.";
  }
  const cache_attributes attributes = new_cache_attributes(trust, nullptr, new_file_mode());
  if (trust.someone_elses() && !change_owner(file.file(), attributes.owner, attributes.group)) {
    return std::string(
               "Error writing menu file. (the new menu cannot be given to the folder's "
               "owner (") +
           std::strerror(errno) + "))";
  }
  file_sink sink(file.file().number());
  if (!change_mode(file.file(), attributes.mode) || !sink.write_bytes(menu.data(), menu.size()) ||
      !sink.finish_writing() || !file.file().close_checked()) {
    return "Error writing menu file.";
  }
  switch (put_beside(file, folder, menu_name)) {
    case placing::done:
      return "";
    case placing::name_taken:
      return "Not imported: a menu is already there.";
    case placing::failed:
      break;
  }
  return "Error writing menu file.";
}

std::string shown_file(const std::string& folder_path, const std::string& name) {
  const std::string path = !name.empty() && name[0] == '/' ? name : joined_path(folder_path, name);
  return with_controls_escaped(path);
}

void write_out(const std::string& menu) {
#if defined(_WIN32)
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::fwrite(menu.data(), 1, menu.size(), stdout);
  std::fflush(stdout);
}

// Returns the folder's line; the report's lines go to `report`.
std::string importer::import_gophermap_of(const folder_handle& folder, const std::string& path,
                                          const folder_place& place, const folder_trust& trust,
                                          std::string& report) {
  // --print writes no menu, so a menu there is in no one's way.
  if (!request_.print && folder.look(menu_name).exists()) {
    return "Not imported: a menu is already there.";
  }
  const import_limits limits;
  const read_file gophermap =
      read_map_file(folder, trust, gophermap_name, gophermap_name, limits.most_bytes_read);
  if (!gophermap.refusal.empty()) {
    return "Error opening gophermap file. (" + gophermap.refusal + "; left alone)";
  }
  if (gophermap.runs) {
    return "Not imported: gophermap is executable, and gophernicus runs it to make the menu.";
  }
  if (!gophermap.read) {
    return gophermap.read_error ? "Error reading gophermap file." : "Error opening gophermap file.";
  }
  if (!place.found) {
    return "Not imported: " + place.failure + ".";
  }
  server_settings server;
  server.host = request_.host;
  server.port = request_.port;
  server.folder_selector = place.selector;
  folder_includes includes(folder, place);
  const gophermap_import imported =
      import_gophermap(gophermap.bytes, server, includes, limits, request_.check);
  if (!imported.complete) {
    return "Not imported: the gophermap and the maps it includes come to more than " +
           std::to_string(limits.most_bytes_read / (1024 * 1024)) + " MB.";
  }
  std::vector<std::string> shown_files;
  for (const std::string& name : imported.files) {
    shown_files.push_back(shown_file(path, name));
  }
  report = imported.report.lines(shown_files);
  const std::string lines = std::to_string(imported.lines_read) +
                            (imported.lines_read == 1 ? " line" : " lines") + " from gophermap";
  if (request_.dry_run) {
    return "would import " + lines;
  }
  if (request_.print) {
    write_out(imported.menu);
    return "";
  }
  const std::string failure = write_menu(folder, trust, imported.menu);
  return failure.empty() ? "Imported " + lines + "." : failure;
}

void importer::import_folder(const folder_handle& folder, const std::string& path,
                             const folder_place& place, bool walked) {
  if (!folder.is_open()) {
    say(folder_line(path, "Error opening gophermap file."), true);
    return;
  }
  // The lock a compile takes too, held until the handle goes.
  const folder_handle held = folder.duplicate();
  held.lock();
  std::string report;
  const std::string line =
      import_gophermap_of(folder, path, place, trust_of(folder, walked), report);
  const bool imported = line.rfind("Imported", 0) == 0 || line.rfind("would import", 0) == 0 ||
                        (line.empty() && request_.print);
  say(report + (line.empty() ? "" : folder_line(path, line)), !imported);
}

void importer::import_named(const std::string& path) {
  const folder_handle folder = folder_handle::open_named(path);
  const folder_place place = folder.is_open() ? place_of(folder, path) : folder_place();
  import_folder(folder, path, place, false);
}

// Each folder's place follows from its parent's, which the walk visits
// first.
void importer::import_tree(const std::string& path) {
  folder_handle top = folder_handle::open_named(path);
  if (!top.is_open()) {
    say(folder_line(path, "Error opening folder."), true);
    return;
  }
  struct walked_place {
    std::string path;
    folder_place place;
  };
  std::vector<walked_place> above;
  std::size_t found_here = 0;
  const folder_place top_place = place_of(top, path);
  walk_folders(
      std::move(top), path,
      [&](const walked_folder& found) {
        if (found.kind == folder_kind::unreadable) {
          say(folder_line(found.path, "Error opening folder."), true);
          return;
        }
        folder_place place = top_place;
        if (!above.empty()) {
          while (above.size() > 1) {
            const std::string& parent = above.back().path;
            const bool inside = found.path.size() > parent.size() &&
                                found.path.compare(0, parent.size(), parent) == 0 &&
                                (parent.back() == '/' || found.path[parent.size()] == '/');
            if (inside) {
              break;
            }
            above.pop_back();
          }
          const std::string& parent = above.back().path;
          const std::string name =
              found.path.substr(parent.size() + (parent.back() == '/' ? 0 : 1));
          place = above.back().place.found ? place_below(above.back().place, found.folder, name)
                                           : above.back().place;
        }
        above.push_back({found.path, place});
        const file_facts gophermap = found.folder.look(gophermap_name);
        if (!gophermap.exists() || gophermap.type == file_type::directory) {
          return;
        }
        ++found_here;
        import_folder(found.folder, found.path, place, true);
      },
      true);
  if (found_here == 0) {
    say(folder_line(path, "No gophermap found."), true);
  }
}

int importer::run() {
  if (!open_root()) {
    return 1;
  }
  std::vector<std::string> folders = request_.folders;
  if (folders.empty()) {
    folders.push_back(".");
  }
  for (const std::string& path : folders) {
    if (request_.recursive) {
      import_tree(path);
    } else {
      import_named(path);
    }
  }
  return all_imported_ ? 0 : 1;
}

}  // namespace

int run_import(const import_request& request) {
  importer run(request);
  return run.run();
}

}  // namespace dirbake
