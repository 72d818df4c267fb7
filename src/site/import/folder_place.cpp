// A folder's place found from the folders above it, as the server would
// name it.
#include "site/import/folder_place.h"

#include <cstring>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "check/shown_text.h"
#include "io/path_text.h"

namespace dirbake {

namespace {

// How far up a folder's place in the site is looked for.
constexpr std::size_t most_levels_up = 256;
// The owners whose folders are remembered, at most.
constexpr std::size_t most_owners_kept = 4096;

// The name a folder has in its parent, found by what it is.
std::string name_in(const folder_handle& parent, const file_facts& child) {
  std::vector<folder_entry> entries;
  if (!parent.list(entries)) {
    return "";
  }
  for (const folder_entry& entry : entries) {
    // Entries listed as absent are looked at as well as directories; other types are passed over
    // without a look.
    if (entry.type != file_type::directory && entry.type != file_type::absent) {
      continue;
    }
    // Matched by identity, not by spelling, as the handle the child was reached through carries no
    // name. With no match, or a parent that cannot be listed, the empty result tells `place_of` to
    // stop climbing.
    if (parent.look(entry.name).same_file_as(child)) {
      return entry.name;
    }
  }
  return "";
}

// `names_up` holds the folder's own name first and the one nearest the top last, the order in
// which `place_of` climbs, so it is read backwards: from "/" and {"c", "b"} comes "/b/c/". With no
// names, `start` is returned as it is.
std::string selector_of(const std::string& start, const std::vector<std::string>& names_up) {
  std::string selector = start;
  for (auto name = names_up.rbegin(); name != names_up.rend(); ++name) {
    selector += *name + "/";
  }
  return selector;
}

// Below a user's folder, selectors start with /~USER/ on gophernicus.
folder_place user_place(const account& user, const std::string& folder_name,
                        const std::vector<std::string>& names_up) {
  folder_place place;
  place.found = true;
  place.selector = selector_of("/~" + user.name + "/", names_up);
  place.top_path = absolute_path(joined_path(user.home, folder_name));
  place.depth = names_up.size();
  return place;
}

}  // namespace

std::string absolute_path(const std::string& path) {
  std::string whole = path;
#if !defined(_WIN32)
  if (whole.empty() || whole[0] != '/') {
    std::string here(4096, '\0');
    if (getcwd(&here[0], here.size()) == nullptr) {
      return "";
    }
    // `getcwd` ends the path with a NUL inside the buffer; the rest must go, or the bytes after it
    // would become part of the path.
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
  // The path is split at "/" and rebuilt from its parts, so doubled and trailing slashes vanish:
  // "/a//b/../c/" leaves {"a", "c"} and gives "/a/c". Links are not resolved, and a ".." with
  // nothing before it is dropped, so "/../a" gives "/a".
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

void site_places::set_root(folder_handle root, const std::string& root_path) {
  // The handle decides whether a folder is the top, `root_name_` is the caller's wording for the
  // failure message, and `root_path_` is what places below the top carry as `top_path`.
  root_ = std::move(root);
  root_name_ = root_path;
  root_path_ = absolute_path(root_path);
}

site_places::users_match site_places::match_users(const folder_handle& folder) {
  users_match match;
  if (user_folders_.empty()) {
    return match;
  }
  // The folder's owner picks the one account whose folder it could be, so no search through all
  // users is needed.
  const unsigned user = folder.facts().owner;
  const auto known = owners_.find(user);
  if (known != owners_.end()) {
    match.owner = known->second;
  } else {
    owners_folder& looked_up = match.owner;
    looked_up.has_account = account_of_user(user, looked_up.user);
    if (looked_up.has_account) {
      const user_folder found = open_user_folder(looked_up.user, user_folders_);
      // Where the way was refused no folder is open, and what it leads to is kept instead, so that
      // `match_users` can still recognise that folder and answer `refused`.
      looked_up.folder = found.folder.is_open() ? found.folder.facts() : found.leads_to;
      looked_up.refusal = found.refusal;
    }
    // Past the bound an owner is looked up again at each meeting; the answer is used all the same,
    // just not kept.
    if (owners_.size() < most_owners_kept) {
      owners_.emplace(user, looked_up);
    }
  }
  if (match.owner.has_account && match.owner.folder.same_file_as(folder.facts())) {
    match.is = match.owner.refusal.empty() ? standing::users : standing::refused;
  }
  return match;
}

// gophernicus follows the way to the folder and serves it as the user's;
// selectors made as if it were not would be wrong, and the way is not one
// this run follows.
folder_place site_places::refused_place(const owners_folder& owner) const {
  folder_place place;
  place.failure = "~" + with_controls_escaped(owner.user.name) + "'s folder " +
                  with_controls_escaped(joined_path(owner.user.home, user_folders_)) +
                  " leads here through " + owner.refusal + ", which the import does not follow";
  return place;
}

folder_place site_places::place_of(const folder_handle& folder, const std::string& path) {
  folder_place place;
  // With neither a top nor user folders to look for, the named folder counts as the top itself,
  // with the selector "/" and depth 0.
  if (!root_.is_open() && user_folders_.empty()) {
    place.found = true;
    place.top_path = absolute_path(path);
    return place;
  }
  folder_handle current = folder.duplicate();
  std::vector<std::string> names_up;
  for (std::size_t level = 0; level < most_levels_up && current.is_open(); ++level) {
    // The top is tested before the users' folders, so a folder that is both is placed as the top.
    // `names_up` is still empty on the first turn, which gives the folder itself the selector "/".
    if (root_.is_open() && current.facts().same_file_as(root_.facts())) {
      place.found = true;
      place.selector = selector_of("/", names_up);
      place.top_path = root_path_;
      place.depth = names_up.size();
      return place;
    }
    const users_match users = match_users(current);
    if (users.is == standing::users) {
      return user_place(users.owner.user, user_folders_, names_up);
    }
    // A refused way ends the search at once, even when the top lies further up.
    if (users.is == standing::refused) {
      return refused_place(users.owner);
    }
    folder_handle parent = current.open_parent();
    // The root of the file system is its own parent; without this test the climb would go round
    // there until the level bound.
    if (!parent.is_open() || parent.facts().same_file_as(current.facts())) {
      break;
    }
    const std::string name = name_in(parent, current.facts());
    if (name.empty()) {
      break;
    }
    names_up.push_back(name);
    current = std::move(parent);
  }
  // Leaving the loop without a match is a failure only when a top was named. With user folders
  // alone, a folder outside them is its own top, as if neither had been asked for.
  if (root_.is_open()) {
    place.failure = "the folder is not below the top " + with_controls_escaped(root_name_);
    return place;
  }
  place.found = true;
  place.top_path = absolute_path(path);
  return place;
}

folder_place site_places::place_below(const folder_place& parent, const folder_handle& folder,
                                      const std::string& name) {
  // A user's folder met on the way down starts a place of its own, with "/~USER/" and depth 0,
  // whatever its parent's selector was.
  const users_match users = match_users(folder);
  if (users.is == standing::users) {
    return user_place(users.owner.user, user_folders_, {});
  }
  if (users.is == standing::refused) {
    return refused_place(users.owner);
  }
  // The parent's `top_path` carries over unchanged; only the selector and the depth grow, so
  // "/docs/" and "a" give "/docs/a/".
  folder_place place = parent;
  place.selector += name + "/";
  ++place.depth;
  return place;
}

}  // namespace dirbake
