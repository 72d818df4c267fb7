// The accounts and their folders looked at again, and judged again only
// where something changed.
#include "site/watch/user_folder_lookout.h"

#include <algorithm>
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

}  // namespace

std::chrono::steady_clock::duration pause_after_look(std::chrono::steady_clock::duration took) {
  const std::chrono::steady_clock::duration pause = took * pause_per_look;
  return std::max<std::chrono::steady_clock::duration>(
      user_folders_look_interval,
      std::min<std::chrono::steady_clock::duration>(pause, longest_pause_between_looks));
}

bool user_folder_lookout::sighting::operator==(const sighting& other) const {
  return home == other.home && same_entry(entry, other.entry) &&
         same_entry(leads_to, other.leads_to);
}

// Held for one look only, as a hint: a parent swapped meanwhile leads the
// next look to look again.
const folder_handle& user_folder_lookout::home_parents::of(const std::string& parent) {
  const auto known = opened_.find(parent);
  if (known != opened_.end()) {
    return known->second;
  }
  // A host's homes lie below a few folders; past a bound, the rest of a
  // look goes without, and sees nothing.
  constexpr std::size_t most_parents = 64;
  if (opened_.size() == most_parents) {
    static const folder_handle none;
    return none;
  }
  return opened_.emplace(parent, folder_handle::open_named(parent)).first->second;
}

// Looked at by its path, for a hint of a change only: what the run then
// takes is reached, and judged, through the descent. The home is not
// looked at itself: another home, or none, leads to another entry.
user_folder_lookout::sighting user_folder_lookout::sight(home_parents& parents,
                                                         const account& user) const {
  sighting seen;
  seen.home = user.home;
  const std::size_t slash = user.home.find_last_of('/');
  if (user.home.empty() || user.home[0] != '/' || slash + 1 == user.home.size()) {
    return seen;
  }
  const folder_handle& parent = parents.of(slash == 0 ? "/" : user.home.substr(0, slash));
  if (!parent.is_open()) {
    return seen;
  }
  const std::string entry = joined_path(user.home.substr(slash + 1), rule_.folder_name);
  seen.entry = parent.look(entry);
  if (seen.entry.type == file_type::link) {
    seen.leads_to = parent.look_through(entry);
  }
  return seen;
}

user_folder_lookout::known_user user_folder_lookout::judge(const account& user, sighting seen,
                                                           const known_user* known,
                                                           user_folder_changes& changes) const {
  known_user now;
  now.seen = std::move(seen);
  served_user_folder found = find_served_user_folder(user, rule_);
  if (found.standing == user_folder_standing::served) {
    now.served = true;
    now.folder = identity_of(found.folder);
  } else if (found.standing == user_folder_standing::refused) {
    now.refusal = found.refusal;
  }
  const bool was_served = known != nullptr && known->served;
  const bool same_folder = was_served && now.served && known->folder == now.folder;
  if (was_served && !same_folder) {
    changes.removed.push_back(known->folder);
  }
  if (now.served && !same_folder) {
    changes.added.push_back({found.path, std::move(found.folder)});
  }
  const bool refused_before = known != nullptr && known->refusal == now.refusal;
  if (!now.refusal.empty() && !refused_before) {
    changes.refused.push_back({found.path, now.refusal});
  }
  return now;
}

// The accounts come sorted by name, as the users known are kept: the two
// are gone through side by side.
user_folder_changes user_folder_lookout::look() {
  user_folder_changes changes;
  home_parents parents;
  const account_list listed = every_account(rule_.lowest_user);
  auto known = users_.begin();
  for (const account& user : listed.accounts) {
    while (known != users_.end() && known->first < user.name) {
      if (known->second.served) {
        changes.removed.push_back(known->second.folder);
      }
      known = users_.erase(known);
    }
    sighting seen = sight(parents, user);
    if (known != users_.end() && known->first == user.name) {
      if (!(known->second.seen == seen)) {
        known->second = judge(user, std::move(seen), &known->second, changes);
      }
      ++known;
      continue;
    }
    // A new account goes in before the next one known.
    users_.emplace_hint(known, user.name, judge(user, std::move(seen), nullptr, changes));
  }
  while (known != users_.end()) {
    if (known->second.served) {
      changes.removed.push_back(known->second.folder);
    }
    known = users_.erase(known);
  }
  return changes;
}

}  // namespace dirbake
