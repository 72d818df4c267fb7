// The run of an import over the folders named, and below them with -r:
// each folder's place found, its gophermap read and converted, the new
// menu written, printed or only counted, and one line said for each.
#include "site/import/import_run.h"

#include <cstdio>
#include <utility>

#include "check/shown_text.h"
#include "io/descent.h"
#include "io/folder_handle.h"
#include "io/folder_lock.h"
#include "io/path_text.h"
#include "messages.h"
#include "site/import/folder_place.h"
#include "site/import/gophermap_import.h"
#include "site/import/map_files.h"
#include "site/import/new_menu.h"
#include "site/run/tree_walk.h"
#include "site/trust/file_names.h"
#include "site/trust/trust_lookup.h"
#include "site/trust/trust_rules.h"

namespace dirbake {

namespace {

// Takes each folder named, or each folder of the tree below it, through the same steps: open it,
// find its place on the server, lock it, read and convert its gophermap, then write or print the
// menu. One importer serves the whole run, holding what is known of places and whether everything
// went well. The root has to be opened before any place is asked for. A folder that fails is
// reported and the run goes on with the next, but the exit code is then 1.
std::string folder_line(const std::string& path, const std::string& message) {
  return with_controls_escaped(path) + ": " + message + "\n";
}

// A folder named through a link that its owner may not aim there is left
// alone, as every run leaves it; one that cannot be opened says `otherwise`.
std::string unopened_line(const std::string& path, const named_folder& named,
                          const char* otherwise) {
  // An empty refusal means the folder failed to open for some other reason, and the caller's own
  // message is used.
  const std::string refusal = named.refusal();
  return refusal.empty() ? folder_line(path, otherwise)
                         : folder_line(path, std::string(folder_not_opened_message) + " (" +
                                                 refusal + "; left alone)");
}

std::string shown_file(const std::string& folder_path, const std::string& name) {
  // An absolute name is kept as it is; any other is taken as lying in the folder. Control
  // characters are escaped since the result goes to the user's terminal.
  const std::string path = !name.empty() && name[0] == '/' ? name : joined_path(folder_path, name);
  return with_controls_escaped(path);
}

// Carries one request through the run; say() is where messages go out and failures are recorded.
class importer {
 public:
  explicit importer(const import_request& request)
      : request_(request), places_(request.user_folders) {}
  int run();

 private:
  bool open_root();
  void import_named(const std::string& path);
  void import_tree(const std::string& path);
  void import_folder(const folder_handle& folder, const std::string& path,
                     const folder_place& place, bool walked);
  std::string import_gophermap_of(const folder_handle& folder, const std::string& path,
                                  const folder_place& place, const folder_trust& trust,
                                  std::string& report);
  void say(const std::string& lines, bool failed);

  // Held by reference, so the request must outlive the importer.
  const import_request& request_;
  site_places places_;
  // Goes from true to false and never back; it decides the exit code.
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

// Having no root to open counts as success. A root that was named but cannot be opened ends the
// run before any folder is touched.
bool importer::open_root() {
  if (request_.root.empty()) {
    return true;
  }
  named_folder root = open_named_folder(request_.root, running_user());
  if (!root.folder.is_open()) {
    say(unopened_line(request_.root, root, folder_not_opened_message), true);
    return false;
  }
  places_.set_root(std::move(root.folder), request_.root);
  return true;
}

// Returns the folder's line; the report's lines go to `report`.
std::string importer::import_gophermap_of(const folder_handle& folder, const std::string& path,
                                          const folder_place& place, const folder_trust& trust,
                                          std::string& report) {
  // --print writes no menu, so a menu there is in no one's way.
  if (!request_.print && folder.look(menu_file_name).exists()) {
    // A dry run stops here too, as a real one would; nothing has been read yet.
    return "Not imported: a menu is already there.";
  }
  const import_limits limits;
  const map_file gophermap = read_map_file(folder, trust, gophermap_file_name, gophermap_file_name,
                                           limits.most_bytes_read);
  // The reasons are tried in this order, so a refused or executable gophermap gets its own message
  // before the general one for a file that was not read.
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
  // Findings refer to maps by their position in `imported.files`, so this list has to keep the
  // same order and length.
  std::vector<std::string> shown_files;
  for (const std::string& name : imported.files) {
    shown_files.push_back(shown_file(path, name));
  }
  // Filled before the ways of ending part, so a dry run and a printed menu give the same warnings
  // as a written one.
  report = imported.report.lines(shown_files);
  const std::string lines = std::to_string(imported.lines_read) +
                            (imported.lines_read == 1 ? " line" : " lines") + " from gophermap";
  if (request_.dry_run) {
    return "would import " + lines;
  }
  if (request_.print) {
    // The menu itself is the output, so no line is returned; import_folder takes the empty line as
    // success when printing.
    print_menu(imported.menu);
    return "";
  }
  const std::string failure = write_menu(folder, trust, imported.menu);
  return failure.empty() ? "Imported " + lines + "." : failure;
}

// Works out whose folder it is, takes the lock where a menu is to be written, imports, and says
// the result. `walked` tells trust_of whether the folder was reached by the tree walk or named by
// the user.
void importer::import_folder(const folder_handle& folder, const std::string& path,
                             const folder_place& place, bool walked) {
  const folder_trust trust = trust_of(folder, walked);
  // The lock a compile takes too, so that no run compiles a menu half
  // written; a folder another run holds is skipped rather than waited for.
  lock_settings locking;
  if (trust.someone_elses()) {
    locking.owner = trust.owner;
    locking.group = trust.owners_group;
  }
  locking.folder_itself_where_refused = trust.as_always();
  folder_lock lock(folder, locking);
  // A dry run and a printed menu write nothing in the folder, so they go ahead without the lock.
  if (!request_.dry_run && !request_.print) {
    const lock_outcome taken = lock.take();
    if (taken == lock_outcome::held) {
      say(folder_line(path, held_folder_message), true);
      return;
    }
    if (taken == lock_outcome::refused) {
      say(folder_line(path, "Not imported: " + lock.refusal() + "; left alone."), true);
      return;
    }
  }
  std::string report;
  const std::string line = import_gophermap_of(folder, path, place, trust, report);
  // Success is read from how the line begins, so the wording in import_gophermap_of matters:
  // "Imported 3 lines from gophermap." passes, "Not imported: ..." does not. A new success message
  // needs one of these openings, and a failure must not have one.
  const bool imported = line.rfind("Imported", 0) == 0 || line.rfind("would import", 0) == 0 ||
                        (line.empty() && request_.print);
  say(report + (line.empty() ? "" : folder_line(path, line)), !imported);
}

void importer::import_named(const std::string& path) {
  const named_folder named = open_named_folder(path, running_user());
  if (!named.folder.is_open()) {
    say(unopened_line(path, named, "Error opening gophermap file."), true);
    return;
  }
  import_folder(named.folder, path, places_.place_of(named.folder, path), false);
}

// Each folder's place follows from its parent's, which the walk visits
// first.
void importer::import_tree(const std::string& path) {
  named_folder named = open_named_folder(path, running_user());
  if (!named.folder.is_open()) {
    say(unopened_line(path, named, folder_not_opened_message), true);
    return;
  }
  folder_handle top = std::move(named.folder);
  struct walked_place {
    std::string path;
    folder_place place;
  };
  std::vector<walked_place> above;
  std::size_t found_here = 0;
  // Has to come before the walk, which takes `top` over.
  const folder_place top_place = places_.place_of(top, path);
  walk_folders(
      std::move(top), path,
      [&](const walked_folder& found) {
        if (found.kind == folder_kind::unreadable) {
          say(folder_line(found.path, folder_not_opened_message), true);
          return;
        }
        folder_place place = top_place;
        if (!above.empty()) {
          // `above` holds the chain of folders from the top down to the last one visited. Folders
          // that do not contain the new one are dropped until its parent is last; the top is never
          // dropped, so back() stays valid. The slash test keeps "/a/bc" from passing as inside
          // "/a/b".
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
          // Skips the slash between the two: with parent "/a/b", "/a/b/c" is cut at 5 and gives
          // "c". A parent that ends in a slash has it counted already.
          const std::string name =
              found.path.substr(parent.size() + (parent.back() == '/' ? 0 : 1));
          // A parent without a place passes its failure down, so the folders below give the same
          // reason.
          place = above.back().place.found
                      ? places_.place_below(above.back().place, found.folder, name)
                      : above.back().place;
        }
        // Pushed before the gophermap is looked for, because a folder without one may still be the
        // parent of folders that have one.
        above.push_back({found.path, place});
        const file_facts gophermap = found.folder.look(gophermap_file_name);
        if (!gophermap.exists() || gophermap.type == file_type::directory) {
          return;
        }
        // Counts gophermaps found, not imported, so a failed import does not also bring the "No
        // gophermap found." message.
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
  // One folder's failure does not stop the others.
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
