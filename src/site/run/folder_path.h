// A walked folder's path kept as its parent's and its own name, made into
// text only to be printed, so that a run holds each name once however deep
// the tree is. The names are held as they are to be printed, escaped as
// the caller shows them.
#ifndef DIRBAKE_SITE_RUN_FOLDER_PATH_H
#define DIRBAKE_SITE_RUN_FOLDER_PATH_H

#include <memory>
#include <string>
#include <string_view>

namespace dirbake {

// Copies share the names above them; a path lasts as long as a copy of it,
// or of a path below it, does.
class folder_path {
 public:
  // No path.
  folder_path() = default;
  // The top of a walk, by its path as the user gave it.
  static folder_path of_top(std::string path);
  // The folder `name` in this one.
  folder_path below(std::string_view name) const;

  bool empty() const { return !node_; }
  // The top's path joined to the names below it, as the walk joins them.
  std::string text() const;

 private:
  struct node;
  explicit folder_path(std::shared_ptr<node> node) : node_(std::move(node)) {}

  std::shared_ptr<node> node_;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_FOLDER_PATH_H
