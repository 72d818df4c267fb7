// Accounts looked up by their number and by name, and listed, and their
// folders reached through the descent, each link on the way owned as the
// rule asks.
#include "site/trust/user_folders.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <pwd.h>
#include <sys/types.h>
#endif

#include "io/descent.h"
#include "io/path_text.h"

namespace dirbake {

namespace {

constexpr const char* folder_of_another_owner = "a folder of another owner than the account's";

// A server runs as a user of its own, and reads a user's folder as others
// do.
constexpr unsigned others_may_read = 04;

// A folder this run may not open, as one only its owner may enter: what it
// is, as looked at, is all that tells whether the server would serve it.
user_folder unreachable(const file_facts& looked_at) {
  user_folder result;
  if (looked_at.type == file_type::directory) {
    result.leads_to = looked_at;
  }
  return result;
}

user_folder refused(std::string reason, const file_facts& leads_to) {
  user_folder result;
  result.refusal = std::move(reason);
  result.leads_to = leads_to;
  return result;
}

#if !defined(_WIN32)
bool account_of(const struct passwd* entry, account& found) {
  if (entry == nullptr || entry->pw_name == nullptr || entry->pw_dir == nullptr) {
    return false;
  }
  found = {entry->pw_name, entry->pw_dir, static_cast<unsigned>(entry->pw_uid)};
  return true;
}
#endif

}  // namespace

bool account_of_user(unsigned user, account& found) {
#if defined(_WIN32)
  (void)user;
  (void)found;
  return false;
#else
  struct passwd entry;
  struct passwd* result = nullptr;
  std::vector<char> text(16384);
  return getpwuid_r(static_cast<uid_t>(user), &entry, text.data(), text.size(), &result) == 0 &&
         account_of(result, found);
#endif
}

bool account_named(const std::string& name, account& found) {
#if defined(_WIN32)
  (void)name;
  (void)found;
  return false;
#else
  struct passwd entry;
  struct passwd* result = nullptr;
  std::vector<char> text(16384);
  return !name.empty() &&
         getpwnam_r(name.c_str(), &entry, text.data(), text.size(), &result) == 0 &&
         account_of(result, found);
#endif
}

account_list every_account(unsigned lowest_user) {
  account_list listed;
#if defined(_WIN32)
  (void)lowest_user;
#else
  setpwent();
  while (const struct passwd* entry = getpwent()) {
    account found;
    if (!account_of(entry, found) || found.user < lowest_user) {
      continue;
    }
    // Room for each name twice, as a host listing its accounts from two
    // sources lists many.
    if (listed.accounts.size() == 2 * most_accounts_listed) {
      listed.cut_short = true;
      break;
    }
    listed.accounts.push_back(std::move(found));
  }
  endpwent();
  // Of a name listed twice, the first stays, as getpwnam finds it.
  const auto by_name = [](const account& left, const account& right) {
    return left.name < right.name;
  };
  std::stable_sort(listed.accounts.begin(), listed.accounts.end(), by_name);
  listed.accounts.erase(std::unique(listed.accounts.begin(), listed.accounts.end(),
                                    [](const account& left, const account& right) {
                                      return left.name == right.name;
                                    }),
                        listed.accounts.end());
  if (listed.accounts.size() > most_accounts_listed) {
    listed.accounts.resize(most_accounts_listed);
    listed.cut_short = true;
  }
#endif
  return listed;
}

user_folder open_user_folder(const account& user, const std::string& name) {
  // A home that is not a whole path names no folder to reach.
  if (user.home.empty() || user.home[0] != '/') {
    return {};
  }
  const named_folder home = open_named_folder(user.home, running_user());
  if (!home.folder.is_open()) {
    return {};
  }
  const link_facts entry = home.folder.look_at_entry(name, true);
  folder_handle folder;
  if (entry.link.type == file_type::directory) {
    folder = home.folder.open_subfolder(name);
    if (!folder.is_open()) {
      return unreachable(entry.link);
    }
    if (!folder.facts().same_file_as(entry.link)) {
      return {};
    }
  } else if (entry.link.type == file_type::link) {
    if (entry.link.owner != user.user) {
      return refused("a link of another owner than the account's", entry.target);
    }
    const std::string& text = entry.target_text;
    if (text.empty()) {
      return {};
    }
    named_folder reached =
        open_named_folder(text[0] == '/' ? text : joined_path(user.home, text), running_user());
    if (!reached.refusal().empty()) {
      return refused(reached.refusal() + " on the way", entry.target);
    }
    folder = std::move(reached.folder);
    if (!folder.is_open()) {
      return unreachable(entry.target);
    }
  } else {
    return {};
  }
  if (folder.facts().owner != user.user) {
    return refused(folder_of_another_owner, folder.facts());
  }
  user_folder result;
  result.folder = std::move(folder);
  return result;
}

served_user_folder find_served_user_folder(const account& user, const user_folder_rule& rule) {
  served_user_folder served;
  served.path = joined_path(user.home, rule.folder_name);
  if (user.user < rule.lowest_user) {
    served.standing = user_folder_standing::account_below_lowest_user;
    return served;
  }
  user_folder found = open_user_folder(user, rule.folder_name);
  if (!found.refusal.empty()) {
    served.standing = user_folder_standing::refused;
    served.folder_of_another_owner = found.refusal == folder_of_another_owner;
    served.refusal = std::move(found.refusal);
    served.facts = found.leads_to;
    return served;
  }
  if (!found.folder.is_open()) {
    // One the run may not open, it may still tell, as the server does.
    served.facts = found.leads_to;
    if (served.facts.type != file_type::directory) {
      return served;
    }
    if (served.facts.owner != user.user) {
      served.standing = user_folder_standing::refused;
      served.folder_of_another_owner = true;
      served.refusal = folder_of_another_owner;
    } else if ((served.facts.mode & others_may_read) == 0) {
      served.standing = user_folder_standing::not_readable_by_others;
    }
    return served;
  }
  served.facts = found.folder.facts();
  if ((served.facts.mode & others_may_read) == 0) {
    served.standing = user_folder_standing::not_readable_by_others;
    return served;
  }
  served.standing = user_folder_standing::served;
  served.folder = std::move(found.folder);
  return served;
}

bool find_users_folder_holding(const folder_handle& folder, const user_folder_rule& rule,
                               users_folder_place& found) {
  constexpr std::size_t most_levels_up = 64;
  folder_handle current = folder.duplicate();
  // The owner looked up last, and what its HOME/NAME is: a tree is mostly
  // one owner's.
  bool looked_up = false;
  unsigned last_owner = 0;
  account last_account;
  file_facts last_folder;
  for (std::size_t level = 0; level < most_levels_up && current.is_open(); ++level) {
    const unsigned owner = current.facts().owner;
    if (!looked_up || owner != last_owner) {
      looked_up = true;
      last_owner = owner;
      last_folder = file_facts();
      if (owner >= rule.lowest_user && account_of_user(owner, last_account)) {
        const served_user_folder served = find_served_user_folder(last_account, rule);
        if (served.standing == user_folder_standing::served ||
            served.standing == user_folder_standing::not_readable_by_others) {
          last_folder = served.facts;
        }
      }
    }
    if (last_folder.same_file_as(current.facts())) {
      found.user = last_account;
      found.is_the_folder = level == 0;
      return true;
    }
    folder_handle parent = current.open_parent();
    if (!parent.is_open() || parent.facts().same_file_as(current.facts())) {
      break;
    }
    current = std::move(parent);
  }
  return false;
}

}  // namespace dirbake
