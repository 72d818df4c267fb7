// The accounts and their folders looked at again, and judged again only
// where something changed.
#include "site/watch/user_folder_lookout.h"

#include <set>
#include <utility>

#include "io/path_text.h"

namespace dirbake {

namespace {

// What tells a change of the entry: a new file there, another owner, other
// permission bits. Times are left out, as they change with every save.
bool same_entry(const file_facts& left, const file_facts& right) {
  return left.type == right.type && left.error == right.error && left.device == right.device &&
         left.inode == right.inode && left.owner == right.owner && left.mode == right.mode;
}

// The path from the top of the file system, for a folder open there.
std::string below_the_top(const std::string& path) {
  const std::size_t start = path.find_first_not_of('/');
  return start == std::string::npos ? std::string() : path.substr(start);
}

}  // namespace

bool user_folder_lookout::sighting::operator==(const sighting& other) const {
  return home == other.home && same_entry(home_entry, other.home_entry) &&
         same_entry(entry, other.entry) && same_entry(leads_to, other.leads_to);
}

// Looked at by its path, for a hint of a change only: what the run then
// takes is reached, and judged, through the descent.
user_folder_lookout::sighting user_folder_lookout::sight(const folder_handle& top_of_system,
                                                         const account& user) const {
  sighting seen;
  seen.home = user.home;
  const std::string home = below_the_top(user.home);
  if (home.empty() || user.home[0] != '/' || !top_of_system.is_open()) {
    return seen;
  }
  const std::string entry = joined_path(home, rule_.folder_name);
  seen.home_entry = top_of_system.look(home);
  seen.entry = top_of_system.look(entry);
  if (seen.entry.type == file_type::link) {
    seen.leads_to = top_of_system.look_through(entry);
  }
  return seen;
}

user_folder_changes user_folder_lookout::look() {
  user_folder_changes changes;
  const folder_handle top_of_system = folder_handle::open_named("/");
  const account_list listed = every_account(rule_.lowest_user);
  std::set<std::string> listed_names;
  for (const account& user : listed.accounts) {
    listed_names.insert(user.name);
    const sighting seen = sight(top_of_system, user);
    const auto known = users_.find(user.name);
    if (known != users_.end() && known->second.seen == seen) {
      continue;
    }
    known_user now;
    now.seen = seen;
    served_user_folder found = find_served_user_folder(user, rule_);
    if (found.standing == user_folder_standing::served) {
      now.served = true;
      now.folder = identity_of(found.folder);
    } else if (found.standing == user_folder_standing::refused) {
      now.refusal = found.refusal;
    }
    const bool was_served = known != users_.end() && known->second.served;
    const bool same_folder = was_served && now.served && known->second.folder == now.folder;
    if (was_served && !same_folder) {
      changes.removed.push_back(known->second.folder);
    }
    if (now.served && !same_folder) {
      changes.added.push_back({found.path, std::move(found.folder)});
    }
    const bool refused_before = known != users_.end() && known->second.refusal == now.refusal;
    if (!now.refusal.empty() && !refused_before) {
      changes.refused.push_back({found.path, now.refusal});
    }
    users_[user.name] = std::move(now);
  }
  for (auto known = users_.begin(); known != users_.end();) {
    if (listed_names.count(known->first) != 0) {
      ++known;
      continue;
    }
    if (known->second.served) {
      changes.removed.push_back(known->second.folder);
    }
    known = users_.erase(known);
  }
  return changes;
}

}  // namespace dirbake
