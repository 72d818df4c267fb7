// The users' folders a watch keeps, as accounts come and go: the accounts
// listed again, and each one's HOME/NAME looked at, every second, and
// judged again by the rule wherever what stands there changed. The list of
// accounts comes through NSS, from files, sssd or LDAP alike, with no file
// of its own to be told of, so it is looked at rather than watched.
#ifndef DIRBAKE_SITE_WATCH_USER_FOLDER_LOOKOUT_H
#define DIRBAKE_SITE_WATCH_USER_FOLDER_LOOKOUT_H

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "io/folder_handle.h"
#include "io/folder_identity.h"
#include "site/trust/user_folders.h"

namespace dirbake {

// Often enough that a new account's folder is compiled within seconds.
constexpr auto user_folders_look_interval = std::chrono::seconds(1);

struct user_folder_changes {
  struct added_folder {
    std::string path;
    folder_handle folder;
  };
  // Folders the server serves now and did not at the last look, in the
  // order of their users' names.
  std::vector<added_folder> added;
  // Folders it served at the last look and does not now: their account
  // is gone, or the folder, or it no longer counts.
  std::vector<folder_identity> removed;
  struct refused_folder {
    std::string path;
    std::string refusal;
  };
  // Folders the rule refuses now and did not at the last look, with why.
  std::vector<refused_folder> refused;
};

class user_folder_lookout {
 public:
  explicit user_folder_lookout(user_folder_rule rule) : rule_(std::move(rule)) {}

  // What changed since the last look; at the first, every folder served
  // and every one refused.
  user_folder_changes look();

 private:
  // What a look sees of HOME and HOME/NAME, the entry and where it leads,
  // without judging it: only where it changed is the folder judged again.
  struct sighting {
    std::string home;
    file_facts home_entry;
    file_facts entry;
    file_facts leads_to;
    bool operator==(const sighting& other) const;
  };
  struct known_user {
    sighting seen;
    bool served = false;
    folder_identity folder;
    std::string refusal;
  };

  sighting sight(const folder_handle& top_of_system, const account& user) const;

  const user_folder_rule rule_;
  std::map<std::string, known_user> users_;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_WATCH_USER_FOLDER_LOOKOUT_H
