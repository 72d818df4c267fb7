// The paths of the folders a walk finds, each held as its parent's number
// and its own name in one table, and made into text only to be printed, so
// that a run holds each name once however deep the tree is. The names are
// held as they are to be printed, escaped as the caller shows them.
#ifndef DIRBAKE_SITE_RUN_FOLDER_PATH_H
#define DIRBAKE_SITE_RUN_FOLDER_PATH_H

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace dirbake {

class folder_paths;

// A folder's path, by its place in the table that holds it; valid while
// that table is.
class folder_path {
 public:
  // No path.
  folder_path() = default;
  folder_path(const folder_paths& table, std::size_t number) : table_(&table), number_(number) {}

  bool empty() const { return table_ == nullptr; }
  std::size_t number() const { return number_; }
  // The top's path joined to the names below it, as the walk joins them.
  std::string text() const;

 private:
  const folder_paths* table_ = nullptr;
  std::size_t number_ = 0;
};

// One table for a run. The walk adds each folder as it comes to it, in
// the order of the walk, and keeps those whose paths are to be printed;
// the rest, which the walk has left, are let go of as it goes on, so that
// the table holds the folders kept, the folders above them, and the ones
// the walk stands in. One thread walks and fills it; the lines that name
// its folders may be printed on another, so it is used under its lock.
class folder_paths {
 public:
  // Its path as the user gave it.
  folder_path add_top(std::string_view path);
  // The folder `name` of `parent`. The folders added after `parent` that
  // are not kept, which the walk has left, are let go of first.
  folder_path add_below(const folder_path& parent, std::string_view name);
  // The path of `folder` is to be printed: it stays, and so do those of the
  // folders above it.
  void keep(const folder_path& folder);

  std::string text(std::size_t number) const;
  // The folders held.
  std::size_t size() const;

 private:
  struct entry {
    // Its own number for a top.
    std::size_t parent = 0;
    std::size_t name_start = 0;
    std::size_t name_length = 0;
    bool kept = false;
  };

  // Lets go of the folders after the first `count` that are not kept, as
  // long as they come last.
  void let_go_of_the_last_after(std::size_t count);
  folder_path added(std::size_t parent, std::string_view name, bool top);

  mutable std::mutex mutex_;
  std::vector<entry> entries_;
  std::string names_;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_FOLDER_PATH_H
