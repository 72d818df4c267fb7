// The users' folders of a check, each the top of a site of its own, as the
// server publishes it as /~USER/: the USER of a link found by name as the
// server finds it, once per run, and the folders the run walks itself
// known for their users'. Shared by every thread of a check.
#ifndef DIRBAKE_SITE_LINKS_USER_SITES_H
#define DIRBAKE_SITE_LINKS_USER_SITES_H

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "io/folder_handle.h"
#include "site/links/near_name.h"
#include "site/trust/user_folders.h"

namespace dirbake {

enum class users_folder_outcome : unsigned char {
  // The server serves the folder: `top` is its number.
  served,
  // No account has the name: the server says "User not found".
  no_account,
  // The account is numbered below the lowest user: "UID too low".
  below_lowest_user,
  // HOME/NAME is no folder.
  no_folder,
  // Others may not read it: "~/public_gopher not world-readable".
  not_readable_by_others,
  // It is not the account's: "~/ and ~/public_gopher owned by different
  // users".
  not_the_accounts,
  // The way there is not the account's own, which the owner rule does not
  // follow though a server may: `refusal` says how.
  way_refused,
};

struct users_folder {
  users_folder_outcome outcome = users_folder_outcome::no_account;
  std::size_t top = 0;
  // The account's number, the owner of all the server serves of it.
  unsigned user = 0;
  // HOME/NAME, as a run prints it.
  std::string path;
  std::string refusal;
  // With no_account: a user a letter or two off whose folder the server
  // lists.
  std::string near;
};

// A user's folder a link leads into, as the server serves it: only what
// the user owns.
struct users_place {
  std::string user;
  std::string folder_name;
  unsigned owner = 0;

  // A path below the folder as the link writes it: /~USER/...
  std::string shown(const std::string& path) const {
    return path == "/" ? "/~" + user + "/" : "/~" + user + path;
  }
};

class user_sites {
 public:
  // Makes an open folder a top of the check's links, and returns its
  // number.
  using top_maker =
      std::function<std::size_t(const folder_handle& folder, const std::string& path)>;

  // `accounts` are the system's, where the run has listed them already;
  // otherwise they are listed here once, where a near name is needed.
  user_sites(user_folder_rule rule, top_maker make_top,
             std::optional<std::vector<account>> accounts);

  const user_folder_rule& rule() const { return rule_; }

  // `user`'s folder, which the run walks from the top `top`.
  void add_walked(const account& user, const std::string& path, std::size_t top);
  // The folder of the USER of /~USER/, as the server finds it.
  users_folder find(const std::string& name);
  // Whose folder the top `top` is; none for a top of another kind.
  std::optional<std::string> user_of_top(std::size_t top) const;

 private:
  // Answers for this many names are kept; past it, a name of no account is
  // looked up each time it is asked for.
  static constexpr std::size_t most_answers = 1 << 16;

  users_folder look_for(const std::string& name);
  std::string near_user(const std::string& name);

  const user_folder_rule rule_;
  const top_maker make_top_;
  std::optional<std::vector<account>> accounts_;
  mutable std::mutex mutex_;
  std::map<std::string, users_folder> answers_;
  std::map<std::size_t, std::string> users_of_tops_;
  // The names of the accounts whose folders the server lists, once needed.
  std::optional<name_index> listed_;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_LINKS_USER_SITES_H
