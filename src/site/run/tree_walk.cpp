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
  listed_files files;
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
    if (entry.name == menu_file_name) {
      listing.files.menu = type;
    } else if (entry.name == cache_file_name) {
      listing.files.cache = type;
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

}  // namespace

// An explicit stack, so that no depth of folders can run the program out of
// its own. A piece given away starts from the level it came from, at that
// level's depth.
class folder_walk::steps {
 public:
  steps(std::string top_path, const folder_visitor& visit, bool every_folder)
      : path_(std::move(top_path)), visit_(visit), every_folder_(every_folder) {}
  steps(walk_piece piece, const folder_visitor& visit);

  void run(folder_handle* top, const std::function<void()>& between);
  bool give_away(walk_piece& piece);

 private:
  void enter(folder_handle folder, const std::string& name);
  void take_next(level& current);
  void leave();
  bool reopen(std::size_t index, const folder_handle* child);
  void keep_few_open();
  void report(const folder_handle& folder, folder_kind kind, const level* parent,
              folder_handle* spare = nullptr, const listed_files& files = {},
              const gophermap_signs& signs = {});
  std::size_t depth_of(std::size_t index) const { return base_depth_ + index; }

  std::vector<level> levels_;
  // The top's path joined to the names down to the folder visited, and
  // where in it each of those names lies.
  std::string path_;
  std::vector<name_span> name_spans_;
  // The depth of the first level: 0 for a whole tree.
  std::size_t base_depth_ = 0;
  const folder_visitor& visit_;
  bool every_folder_;
};

folder_walk::steps::steps(walk_piece piece, const folder_visitor& visit)
    : path_(std::move(piece.path)),
      name_spans_(std::move(piece.spans)),
      base_depth_(name_spans_.size()),
      visit_(visit),
      every_folder_(false) {
  level from;
  from.facts = piece.facts;
  from.folder = std::move(piece.folder);
  from.path_length = path_.size();
  from.waiting = std::move(piece.names);
  levels_.push_back(std::move(from));
}

void folder_walk::steps::report(const folder_handle& folder, folder_kind kind, const level* parent,
                                folder_handle* spare, const listed_files& files,
                                const gophermap_signs& signs) {
  const walked_names names(path_, name_spans_);
  const std::size_t depth = names.size();
  visit_({folder, path_, kind, spare, depth, depth == 0 ? std::string_view() : names[depth - 1],
          names, parent == nullptr ? std::optional<folder_identity>() : identity_of(parent->facts),
          files, signs});
}

void folder_walk::steps::run(folder_handle* top, const std::function<void()>& between) {
  if (top != nullptr) {
    if (!top->is_open()) {
      report(*top, folder_kind::unreadable, nullptr);
      return;
    }
    enter(std::move(*top), "");
  }
  while (!levels_.empty()) {
    if (between) {
      between();
    }
    level& current = levels_.back();
    if (current.waiting.empty()) {
      leave();
    } else {
      take_next(current);
    }
  }
}

// The highest level's subfolders left are the last the walk would take:
// given away, they are walked after all it keeps. A walk with nothing more
// below keeps the first half, so that it never gives away all it has.
bool folder_walk::steps::give_away(walk_piece& piece) {
  std::size_t index = 0;
  while (index < levels_.size() && levels_[index].waiting.empty()) {
    ++index;
  }
  if (index == levels_.size()) {
    return false;
  }
  bool more_below = false;
  for (std::size_t below = index + 1; below < levels_.size(); ++below) {
    more_below = more_below || !levels_[below].waiting.empty();
  }
  std::vector<std::string>& waiting = levels_[index].waiting;
  const std::size_t given = more_below ? waiting.size() : waiting.size() / 2;
  if (given == 0) {
    return false;
  }
  if (!levels_[index].folder.is_open() && !reopen(index, nullptr)) {
    return false;
  }
  folder_handle again = levels_[index].folder.duplicate();
  if (!again.is_open()) {
    return false;
  }
  piece.folder = std::move(again);
  piece.facts = levels_[index].facts;
  piece.path = path_.substr(0, levels_[index].path_length);
  piece.spans.assign(name_spans_.begin(),
                     name_spans_.begin() + static_cast<std::ptrdiff_t>(depth_of(index)));
  piece.names.assign(std::make_move_iterator(waiting.begin()),
                     std::make_move_iterator(waiting.begin() + static_cast<std::ptrdiff_t>(given)));
  waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(given));
  return true;
}

// Entered from the folder the walk stands in, if any.
void folder_walk::steps::enter(folder_handle folder, const std::string& name) {
  const level* parent = levels_.empty() ? nullptr : &levels_.back();
  folder_listing listing = list_folder(folder);
  if (!listing.readable) {
    report(folder, folder_kind::unreadable, parent);
    return;
  }
  // A folder that holds none is not stood in: the visitor may keep it.
  folder_handle* spare = listing.subfolders.empty() ? &folder : nullptr;
  if (listing.holds_menu) {
    report(folder, folder_kind::with_menu, parent, spare, listing.files, listing.signs);
  } else if (listing.signs.gophermap) {
    report(folder, folder_kind::with_gophermap, parent, spare, listing.files, listing.signs);
  } else if (every_folder_) {
    report(folder, folder_kind::without_menu, parent, spare, listing.files);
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
void folder_walk::steps::take_next(level& current) {
  const std::string name = std::move(current.waiting.back());
  current.waiting.pop_back();
  path_ = joined_path(path_, name);
  name_spans_.resize(depth_of(levels_.size() - 1));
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

void folder_walk::steps::leave() {
  level left = std::move(levels_.back());
  levels_.pop_back();
  if (levels_.empty()) {
    return;
  }
  path_.resize(levels_.back().path_length);
  name_spans_.resize(depth_of(levels_.size() - 1));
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
bool folder_walk::steps::reopen(std::size_t index, const folder_handle* child) {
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
void folder_walk::steps::keep_few_open() {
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

folder_walk::folder_walk(folder_handle top, const std::string& top_path,
                         const folder_visitor& visit, bool every_folder)
    : steps_(std::make_unique<steps>(top_path, visit, every_folder)),
      top_(std::move(top)),
      from_top_(true) {}

folder_walk::folder_walk(walk_piece piece, const folder_visitor& visit)
    : steps_(std::make_unique<steps>(std::move(piece), visit)) {}

folder_walk::~folder_walk() = default;

void folder_walk::run(const std::function<void()>& between) {
  steps_->run(from_top_ ? &top_ : nullptr, between);
  from_top_ = false;
}

bool folder_walk::give_away(walk_piece& piece) {
  return steps_->give_away(piece);
}

void walk_folders(folder_handle top, const std::string& top_path, const folder_visitor& visit,
                  bool every_folder) {
  folder_walk walk(std::move(top), top_path, visit, every_folder);
  walk.run();
}

}  // namespace dirbake
