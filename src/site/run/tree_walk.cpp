#include "site/run/tree_walk.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>
#include "io/descent.h"

#include "io/path_text.h"
#include "site/trust/file_names.h"
#include "site/trust/menu_file.h"

namespace dirbake {

namespace {

// Folders held open along the way down; deeper ones are closed and opened
// again on the way back up.
constexpr std::size_t open_levels_kept = 32;

struct folder_listing {
  bool readable = false;
  bool holds_menu = false;
  gophermap_signs signs;
  // Sorted from last to first, so that the first by name is taken next.
  std::vector<std::string> subfolders;
};

file_type type_of(const folder_handle& folder, const folder_entry& entry) {
  return entry.type != file_type::absent ? entry.type : folder.look(entry.name).type;
}

// What a link named "menu" leads to is looked at only for such a link.
bool holds_menu(const folder_handle& folder, const folder_entry& entry, file_type type) {
  if (entry.name != menu_file_name) {
    return false;
  }
  return is_menu(type, type == file_type::link ? folder.look_through(entry.name).type : type);
}

folder_listing list_folder(const folder_handle& folder) {
  folder_listing listing;
  std::vector<folder_entry> entries;
  if (!folder.list(entries)) {
    return listing;
  }
  listing.readable = true;
  for (const folder_entry& entry : entries) {
    const file_type type = type_of(folder, entry);
    if (type == file_type::directory) {
      listing.subfolders.push_back(entry.name);
    } else if (holds_menu(folder, entry, type)) {
      listing.holds_menu = true;
    } else if (entry.name == gophermap_file_name) {
      listing.signs.gophermap = counts_as_gophermap(folder, entry.name, type);
    } else if (entry.name == cache_file_name) {
      listing.signs.cache_is_link = type == file_type::link;
    }
  }
  std::sort(listing.subfolders.rbegin(), listing.subfolders.rend());
  return listing;
}

struct level {
  folder_handle folder;
  // What the folder was when first opened, to know it again when it is
  // opened a second time.
  file_facts facts;
  std::string name;
  std::size_t path_length = 0;
  std::vector<std::string> waiting;
};

// An explicit stack, so that no depth of folders can run the program out of
// its own.
class tree_walk {
 public:
  tree_walk(std::string top_path, const folder_visitor& visit, bool every_folder)
      : path_(std::move(top_path)), visit_(visit), every_folder_(every_folder) {}

  void run(folder_handle top);

 private:
  void enter(folder_handle folder, const std::string& name);
  void take_next(level& current);
  void leave();
  bool reopen(std::size_t index, const folder_handle* child);
  void keep_few_open();
  void report(const folder_handle& folder, folder_kind kind, const level* parent,
              folder_handle* spare = nullptr, const gophermap_signs& signs = {});

  std::vector<level> levels_;
  // The top's path joined to the names down to the folder visited, and
  // where in it each of those names lies.
  std::string path_;
  std::vector<name_span> name_spans_;
  const folder_visitor& visit_;
  bool every_folder_;
};

void tree_walk::report(const folder_handle& folder, folder_kind kind, const level* parent,
                       folder_handle* spare, const gophermap_signs& signs) {
  const walked_names names(path_, name_spans_);
  const std::size_t depth = names.size();
  visit_({folder, path_, kind, spare, depth, depth == 0 ? std::string_view() : names[depth - 1],
          names, parent == nullptr ? std::optional<folder_identity>() : identity_of(parent->facts),
          signs});
}

void tree_walk::run(folder_handle top) {
  if (!top.is_open()) {
    report(top, folder_kind::unreadable, nullptr);
    return;
  }
  enter(std::move(top), "");
  while (!levels_.empty()) {
    level& current = levels_.back();
    if (current.waiting.empty()) {
      leave();
    } else {
      take_next(current);
    }
  }
}

// Entered from the folder the walk stands in, if any.
void tree_walk::enter(folder_handle folder, const std::string& name) {
  const level* parent = levels_.empty() ? nullptr : &levels_.back();
  folder_listing listing = list_folder(folder);
  if (!listing.readable) {
    report(folder, folder_kind::unreadable, parent);
    return;
  }
  // A folder that holds none is not stood in: the visitor may keep it.
  folder_handle* spare = listing.subfolders.empty() ? &folder : nullptr;
  if (listing.holds_menu) {
    report(folder, folder_kind::with_menu, parent, spare, listing.signs);
  } else if (listing.signs.gophermap) {
    report(folder, folder_kind::with_gophermap, parent, spare, listing.signs);
  } else if (every_folder_) {
    report(folder, folder_kind::without_menu, parent, spare);
  }
  if (spare != nullptr) {
    return;
  }
  level entered;
  entered.facts = folder.facts();
  entered.folder = std::move(folder);
  entered.name = name;
  entered.path_length = path_.size();
  entered.waiting = std::move(listing.subfolders);
  levels_.push_back(std::move(entered));
  keep_few_open();
}

// A subfolder that is no folder any more, or a link now, is passed over: it
// is not one of the site's folders.
void tree_walk::take_next(level& current) {
  const std::string name = std::move(current.waiting.back());
  current.waiting.pop_back();
  path_ = joined_path(path_, name);
  name_spans_.resize(levels_.size() - 1);
  name_spans_.emplace_back(path_.size() - name.size(), name.size());
  folder_handle child = current.folder.open_subfolder(name);
  if (child.is_open()) {
    enter(std::move(child), name);
  } else if (child.error() != ENOENT && child.error() != ENOTDIR && child.error() != ELOOP) {
    report(child, folder_kind::unreadable, &current);
  }
  if (!levels_.empty()) {
    path_.resize(levels_.back().path_length);
  }
}

void tree_walk::leave() {
  level left = std::move(levels_.back());
  levels_.pop_back();
  if (levels_.empty()) {
    return;
  }
  path_.resize(levels_.back().path_length);
  name_spans_.resize(levels_.size() - 1);
  if (!levels_.back().folder.is_open() && !reopen(levels_.size() - 1, &left.folder)) {
    // The folder was moved or swapped while the walk was below it: what is
    // left of it is not walked.
    report(levels_.back().folder, folder_kind::unreadable,
           levels_.size() > 1 ? &levels_[levels_.size() - 2] : nullptr);
    levels_.back().waiting.clear();
  }
}

// From the folder just left, its parent is one step up; where that is not
// the folder the walk came down through, the way down is taken again from
// the nearest folder still open, each step checked.
bool tree_walk::reopen(std::size_t index, const folder_handle* child) {
  if (child != nullptr && child->is_open()) {
    folder_handle parent = child->open_parent();
    if (parent.is_open() && parent.facts().same_file_as(levels_[index].facts)) {
      levels_[index].folder = std::move(parent);
      return true;
    }
  }
  std::size_t open = index;
  while (open > 0 && !levels_[open].folder.is_open()) {
    --open;
  }
  std::vector<std::string_view> names;
  std::vector<folder_identity> seen;
  for (std::size_t below = open + 1; below <= index; ++below) {
    names.push_back(levels_[below].name);
    seen.push_back(identity_of(levels_[below].facts));
  }
  folder_handle reached = descend(levels_[open].folder, names, seen.data());
  if (!reached.is_open()) {
    return false;
  }
  // The levels on the way stay closed, and are opened again in their turn.
  levels_[index].folder = std::move(reached);
  keep_few_open();
  return true;
}

// The top stays open, and so do the deepest levels, where the walk goes on
// next.
void tree_walk::keep_few_open() {
  std::size_t open = 0;
  for (const level& each : levels_) {
    open += each.folder.is_open() ? 1 : 0;
  }
  for (std::size_t index = 1; open > open_levels_kept && index < levels_.size(); ++index) {
    if (levels_[index].folder.is_open()) {
      levels_[index].folder = folder_handle();
      --open;
    }
  }
}

}  // namespace

void walk_folders(folder_handle top, const std::string& top_path, const folder_visitor& visit,
                  bool every_folder) {
  tree_walk walk(top_path, visit, every_folder);
  walk.run(std::move(top));
}

}  // namespace dirbake
