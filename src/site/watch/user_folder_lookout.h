// The users' folders a watch keeps, as accounts come and go: the accounts
// listed again, and each one's HOME/NAME looked at, every second or, on a
// host of many thousands of accounts, every few, and judged again by the
// rule wherever what stands there changed. The list of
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

// Looks come this far apart, or, where one takes more than 1/200 of that,
// 200 times as long as it took, so that they take half a percent of a
// processor; but never further apart than the longest pause, so that a new
// folder is compiled within 5 seconds. A look at 1,000 accounts took 3 ms,
// one at 10,000 some 30 ms.
constexpr auto user_folders_look_interval = std::chrono::seconds(1);
constexpr auto longest_pause_between_looks = std::chrono::seconds(4);
constexpr int pause_per_look = 200;

// The pause after a look that took `took`.
std::chrono::steady_clock::duration pause_after_look(std::chrono::steady_clock::duration took);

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
  // What a look sees of HOME/NAME, the entry and where it leads, without
  // judging it: only where it changed is the folder judged again.
  struct sighting {
    std::string home;
    file_facts entry;
    file_facts leads_to;
    bool operator==(const sighting& other) const;
  };
  // The folders that hold the homes, opened once for each look: most
  // hosts have one, /home.
  class home_parents {
   public:
    const folder_handle& of(const std::string& parent);

   private:
    std::map<std::string, folder_handle> opened_;
  };
  struct known_user {
    sighting seen;
    bool served = false;
    folder_identity folder;
    std::string refusal;
  };

  sighting sight(home_parents& parents, const account& user) const;
  // The account's folder judged anew, against what was known of it.
  known_user judge(const account& user, sighting seen, const known_user* known,
                   user_folder_changes& changes) const;

  const user_folder_rule rule_;
  std::map<std::string, known_user> users_;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_WATCH_USER_FOLDER_LOOKOUT_H
