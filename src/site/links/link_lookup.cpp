// A path below the top looked up one name at a time as a reader walks it,
// links read as text.
#include "site/links/link_lookup.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "io/descent.h"
#include "site/links/link_target.h"
#include "site/links/near_name.h"
#include "site/links/reader_access.h"

namespace dirbake {

namespace {

// The names a pass goes down, and which of them are the selector's own: a
// symbolic link's text takes the place of the names up to the link, and
// only the names after it are still the selector's. Its paths are the
// selector's, so that a finding names what the link's own text says.
class way_down {
 public:
  explicit way_down(const std::vector<std::string>& selector)
      : selector_(selector), names_(selector), own_after_(selector.size()) {}

  const std::vector<std::string>& names() const { return names_; }

  // The names with the link at `index` replaced by those of its text, read
  // from the link's folder; false where they climb out of the top.
  bool through_link(std::size_t index, const std::string& text) {
    if (text.front() == '/') {
      return false;
    }
    std::optional<std::vector<std::string>> beyond =
        names_below_the_top(path_of(names_, index) + "/" + text);
    if (!beyond) {
      return false;
    }
    own_after_ = std::min(own_after_, names_.size() - index - 1);
    beyond->insert(beyond->end(), names_.begin() + static_cast<long>(index) + 1, names_.end());
    names_ = std::move(*beyond);
    return true;
  }

  bool is_own(std::size_t index) const { return index >= names_.size() - own_after_; }

  // The selector's path down to the name at `index`, or, for a name of a
  // link's text, down to that link.
  std::string path_to(std::size_t index) const {
    if (!is_own(index)) {
      return path_of(selector_, selector_.size() - own_after_);
    }
    return path_of(selector_, selector_.size() - (names_.size() - index) + 1);
  }

  // The selector's path with `name` in place of the name at `index`, one
  // of its own.
  std::string path_with(std::size_t index, const std::string& name) const {
    const std::size_t own_index = selector_.size() - (names_.size() - index);
    return own_index == 0 ? "/" + name : path_of(selector_, own_index) + "/" + name;
  }

  // The path as looked up down to the name at `index`.
  std::string looked_up_path_to(std::size_t index) const { return path_of(names_, index + 1); }

 private:
  const std::vector<std::string>& selector_;
  std::vector<std::string> names_;
  // How many of the last names are the selector's own last names.
  std::size_t own_after_;
};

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
  path.owner = entry.owner;
  path.identity = identity_of(entry);
  return path;
}

// Where the names of the folder are listed, a name of it a letter or two
// off the one at `index`; only for a name of the selector's own, as no
// selector would be mended by changing a link's text.
void look_for_a_near_name(looked_up_path& path, const folder_handle& folder, const way_down& way,
                          std::size_t index, folder_names* near_names) {
  if (near_names == nullptr || !way.is_own(index)) {
    return;
  }
  const name_index* listed = near_names->names_of(folder);
  if (listed == nullptr) {
    return;
  }
  const name_offer offered = [&folder](std::string_view name) {
    return offered_to_a_reader(folder, name);
  };
  if (const std::optional<std::string> near = near_name(way.names()[index], *listed, offered)) {
    path.near = way.path_with(index, *near);
  }
}

// A reader is not served the name at `index` of `folder`, a folder a
// reader reaches, for the reason `refusal`; `entry` is what refuses, where
// something does.
looked_up_path refused(reader_refusal refusal, const file_facts& entry, const folder_handle& folder,
                       const way_down& way, std::size_t index, folder_names* near_names) {
  looked_up_path path = refusal == reader_refusal::missing ? looked_up_path() : found(entry);
  path.outcome = lookup_outcome::not_served;
  path.refusal = refusal;
  // Told to the owner alone: their own folder, by the path that reached it.
  path.where = refusal == reader_refusal::folder_closed && !way.is_own(index)
                   ? way.looked_up_path_to(index)
                   : way.path_to(index);
  look_for_a_near_name(path, folder, way, index, near_names);
  return path;
}

// The top itself, which has no folder above it to look for a near name in.
looked_up_path top_refused(reader_refusal refusal, const file_facts& top) {
  looked_up_path path = found(top);
  path.outcome = lookup_outcome::not_served;
  path.refusal = refusal;
  path.where = "/";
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

pass link_met(const folder_handle& folder, const way_down& way, std::size_t index) {
  const link_facts link = folder.look_at_link(way.names()[index]);
  if (link.target_text.empty()) {
    const int error = link.target.error != 0 ? link.target.error : link.link.error;
    return answered(
        failed(lookup_outcome::not_looked_up, way.path_to(index), error != 0 ? error : EINVAL));
  }
  pass met;
  met.met_link = true;
  met.link_index = index;
  met.link_text = link.target_text;
  return met;
}

// What the entry at `index` of `folder`, a folder a reader reaches, is,
// where the pass cannot go on into it as a folder: `open_error` says why
// it could not be opened as one.
pass entry_in_the_way(const folder_handle& folder, const way_down& way, std::size_t index,
                      int open_error, folder_names* near_names) {
  const file_facts entry = folder.look(way.names()[index]);
  const bool last = index + 1 == way.names().size();
  if (entry.type == file_type::link) {
    return link_met(folder, way, index);
  }
  if (!entry.exists()) {
    return entry.error == ENOENT
               ? answered(refused(reader_refusal::missing, entry, folder, way, index, near_names))
               : answered(failed(lookup_outcome::not_looked_up, way.path_to(index), entry.error));
  }
  if (last) {
    return answered(served_to_others(entry) ? found(entry)
                                            : refused(reader_refusal::not_readable, entry, folder,
                                                      way, index, near_names));
  }
  if (entry.type == file_type::directory) {
    return answered(
        others_may_enter(entry)
            ? failed(lookup_outcome::not_looked_up, way.path_to(index), open_error)
            : refused(reader_refusal::folder_closed, entry, folder, way, index, near_names));
  }
  return answered(served_to_others(entry)
                      ? failed(lookup_outcome::not_a_folder, way.path_to(index))
                      : refused(reader_refusal::missing, entry, folder, way, index, near_names));
}

// Goes down from `start`, the folder that the first `start_count` names
// lead to, which a reader reaches, a folder at a time, as long as a reader
// may enter each.
pass go_down(const folder_handle& start, std::size_t start_count, const way_down& way,
             folder_names* near_names) {
  const std::vector<std::string>& names = way.names();
  if (names.size() == start_count) {
    // Below the top, that answer is not the one kept: look_up_below asks
    // the top again, which has the folder above at hand.
    return answered(served_to_others(start.facts())
                        ? found(start.facts())
                        : top_refused(reader_refusal::not_readable, start.facts()));
  }
  folder_handle reached;
  const folder_handle* current = &start;
  for (std::size_t index = start_count; index + 1 < names.size(); ++index) {
    descent_progress step = descend_as_far_as_it_goes(*current, {std::string_view(names[index])});
    if (step.steps == 0) {
      return entry_in_the_way(*current, way, index, step.error, near_names);
    }
    if (!others_may_enter(step.reached.facts())) {
      return answered(refused(reader_refusal::folder_closed, step.reached.facts(), *current, way,
                              index, near_names));
    }
    reached = std::move(step.reached);
    current = &reached;
  }
  return entry_in_the_way(*current, way, names.size() - 1, 0, near_names);
}

// From the top, through every link on the way.
looked_up_path look_up_from_the_top(const folder_handle& top, const std::vector<std::string>& names,
                                    folder_names* near_names) {
  if (!others_may_enter(top.facts())) {
    return top_refused(reader_refusal::folder_closed, top.facts());
  }
  way_down way(names);
  for (std::size_t links = 0;; ++links) {
    pass down = go_down(top, 0, way, near_names);
    if (!down.met_link) {
      return std::move(down.answer);
    }
    const std::string link_path = way.path_to(down.link_index);
    if (links == most_links_on_a_path) {
      return failed(lookup_outcome::not_looked_up, link_path, ELOOP);
    }
    if (!way.through_link(down.link_index, down.link_text)) {
      return failed(lookup_outcome::leaves_the_top, link_path);
    }
  }
}

}  // namespace

looked_up_path look_up(const folder_handle& top, const std::vector<std::string>& names,
                       folder_names& near_names) {
  return look_up_from_the_top(top, names, &near_names);
}

// A path found below the start is the one the top finds; anything else may
// take a near name from above the start, or a link, and is asked of the top.
looked_up_path look_up_below(const folder_handle& top, const std::vector<std::string>& names,
                             const folder_handle& start, std::size_t start_count,
                             folder_names& near_names) {
  const way_down way(names);
  pass down = go_down(start, start_count, way, nullptr);
  if (!down.met_link && down.answer.outcome == lookup_outcome::found) {
    return std::move(down.answer);
  }
  return look_up_from_the_top(top, names, &near_names);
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
