// A path below the top looked up one name at a time, links read as text.
#include "site/links/link_lookup.h"

#include <cerrno>
#include <new>
#include <optional>
#include <utility>

#include "io/descent.h"
#include "site/links/link_target.h"
#include "site/links/near_name.h"

namespace dirbake {

namespace {

looked_up_path failed(lookup_outcome outcome, std::string where, int error = 0) {
  looked_up_path path;
  path.outcome = outcome;
  path.where = std::move(where);
  path.error = error;
  return path;
}

looked_up_path found(const file_facts& entry) {
  looked_up_path path;
  path.type = entry.type;
  path.mode = entry.mode;
  path.identity = identity_of(entry);
  return path;
}

// The path of the folder of names[index], with `name` in it.
std::string path_with(const std::vector<std::string>& names, std::size_t index,
                      const std::string& name) {
  return index == 0 ? "/" + name : path_of(names, index) + "/" + name;
}

// The missing name, and a name of its folder a letter or two off.
looked_up_path missing(const folder_handle& folder, const std::vector<std::string>& names,
                       std::size_t index, folder_names& near_names) {
  looked_up_path path = failed(lookup_outcome::missing, path_of(names, index + 1));
  const name_index* listed = near_names.names_of(folder);
  if (listed == nullptr) {
    return path;
  }
  if (const std::optional<std::string> near = near_name(names[index], *listed)) {
    path.near = path_with(names, index, *near);
  }
  return path;
}

// One pass down the names, which ends at what they lead to, or where a
// symbolic link stands in the way.
struct pass {
  looked_up_path answer;
  bool met_link = false;
  std::size_t link_index = 0;
  std::string link_text;
};

pass answered(looked_up_path answer) {
  pass done;
  done.answer = std::move(answer);
  return done;
}

pass link_met(const folder_handle& folder, const std::vector<std::string>& names,
              std::size_t index) {
  const link_facts link = folder.look_at_link(names[index]);
  if (link.target_text.empty()) {
    const int error = link.target.error != 0 ? link.target.error : link.link.error;
    return answered(failed(lookup_outcome::not_looked_up, path_of(names, index + 1),
                           error != 0 ? error : EINVAL));
  }
  pass met;
  met.met_link = true;
  met.link_index = index;
  met.link_text = link.target_text;
  return met;
}

// What the entry names[index] of `folder` is, where the pass cannot go on
// into it as a folder: `open_error` says why it could not be opened as one.
pass entry_in_the_way(const folder_handle& folder, const std::vector<std::string>& names,
                      std::size_t index, int open_error, folder_names& near_names) {
  const file_facts entry = folder.look(names[index]);
  const bool last = index + 1 == names.size();
  if (entry.type == file_type::link) {
    return link_met(folder, names, index);
  }
  if (!entry.exists()) {
    return entry.error == ENOENT ? answered(missing(folder, names, index, near_names))
                                 : answered(failed(lookup_outcome::not_looked_up,
                                                   path_of(names, index + 1), entry.error));
  }
  if (last) {
    return answered(found(entry));
  }
  if (entry.type == file_type::directory) {
    return answered(failed(lookup_outcome::not_looked_up, path_of(names, index + 1), open_error));
  }
  return answered(failed(lookup_outcome::not_a_folder, path_of(names, index + 1)));
}

// Goes down from `start`, the folder that the first `start_count` names
// lead to.
pass go_down(const folder_handle& start, std::size_t start_count,
             const std::vector<std::string>& names, folder_names& near_names) {
  if (names.size() == start_count) {
    return answered(found(start.facts()));
  }
  const std::vector<std::string_view> folders(names.begin() + static_cast<long>(start_count),
                                              names.end() - 1);
  const descent_progress down = descend_as_far_as_it_goes(start, folders);
  const folder_handle& reached = down.steps == 0 ? start : down.reached;
  const std::size_t index = start_count + down.steps;
  return entry_in_the_way(reached, names, index, index + 1 < names.size() ? down.error : 0,
                          near_names);
}

// The names with the link at `index` replaced by the names of its text,
// read from the link's folder; none where they climb out of the top.
std::optional<std::vector<std::string>> through_link(const std::vector<std::string>& names,
                                                     std::size_t index, const std::string& text) {
  if (text.front() == '/') {
    return std::nullopt;
  }
  std::string selector = path_of(names, index) + "/" + text;
  for (std::size_t after = index + 1; after < names.size(); ++after) {
    selector += "/" + names[after];
  }
  return names_below_the_top(selector);
}

}  // namespace

looked_up_path look_up(const folder_handle& top, const std::vector<std::string>& names,
                       folder_names& near_names) {
  std::vector<std::string> path = names;
  for (std::size_t links = 0;; ++links) {
    pass down = go_down(top, 0, path, near_names);
    if (!down.met_link) {
      return std::move(down.answer);
    }
    const std::string link_path = path_of(path, down.link_index + 1);
    if (links == most_links_on_a_path) {
      return failed(lookup_outcome::not_looked_up, link_path, ELOOP);
    }
    std::optional<std::vector<std::string>> beyond =
        through_link(path, down.link_index, down.link_text);
    if (!beyond) {
      return failed(lookup_outcome::leaves_the_top, link_path);
    }
    path = std::move(*beyond);
  }
}

looked_up_path look_up_below(const folder_handle& top, const std::vector<std::string>& names,
                             const folder_handle& start, std::size_t start_count,
                             folder_names& near_names) {
  pass down = go_down(start, start_count, names, near_names);
  return down.met_link ? look_up(top, names, near_names) : std::move(down.answer);
}

looked_up_path lookup_memo::find_or_look(const std::string& key, const lookup& look) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto known = answers_.find(key);
  if (known != answers_.end()) {
    // The element stays where it is while the map grows; an iterator would not.
    const answer& remembered = known->second;
    answered_.wait(lock, [&remembered] { return remembered.ready; });
    return remembered.path;
  }
  if (answers_.size() >= capacity) {
    lock.unlock();
    return look();
  }
  answer& place = answers_[key];
  lock.unlock();
  return look_for(place, look);
}

looked_up_path lookup_memo::look_for(answer& place, const lookup& look) {
  looked_up_path path;
  try {
    path = look();
  } catch (const std::bad_alloc&) {
    // Those waiting for it must not wait forever.
    path = failed(lookup_outcome::not_looked_up, "", ENOMEM);
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  place.path = path;
  place.ready = true;
  answered_.notify_all();
  return path;
}

std::size_t lookup_memo::size() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return answers_.size();
}

}  // namespace dirbake
