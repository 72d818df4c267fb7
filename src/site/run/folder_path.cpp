// The names of a path held up the chain of its folders, joined on demand.
#include "site/run/folder_path.h"

#include <utility>
#include <vector>

#include "io/path_text.h"

namespace dirbake {

struct folder_path::node {
  node(std::shared_ptr<node> above, std::string own_name)
      : parent(std::move(above)), name(std::move(own_name)) {}
  ~node();
  node(const node&) = delete;
  node& operator=(const node&) = delete;

  // None for the top, whose name is its path as given.
  std::shared_ptr<node> parent;
  std::string name;
};

// The folders above that no other path holds go with this one, one after
// another: let go of by their own destructors, a chain thousands of folders
// deep would take as many nested calls.
folder_path::node::~node() {
  std::shared_ptr<node> above = std::move(parent);
  while (above && above.use_count() == 1) {
    std::shared_ptr<node> next = std::move(above->parent);
    above = std::move(next);
  }
}

folder_path folder_path::of_top(std::string path) {
  return folder_path(std::make_shared<node>(nullptr, std::move(path)));
}

folder_path folder_path::below(std::string_view name) const {
  return folder_path(std::make_shared<node>(node_, std::string(name)));
}

std::string folder_path::text() const {
  std::vector<const node*> chain;
  std::size_t length = 0;
  for (const node* at = node_.get(); at != nullptr; at = at->parent.get()) {
    chain.push_back(at);
    length += at->name.size() + 1;
  }
  if (chain.empty()) {
    return "";
  }
  std::string path;
  path.reserve(length);
  path = chain.back()->name;
  for (std::size_t index = chain.size() - 1; index-- > 0;) {
    // Only the top's path, as given, may end in a separator.
    if (index == chain.size() - 2) {
      path = joined_path(path, chain[index]->name);
    } else {
      path += '/';
      path += chain[index]->name;
    }
  }
  return path;
}

}  // namespace dirbake
