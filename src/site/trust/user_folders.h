// The users' own folders, HOME/NAME, which a server publishes as /~USER/:
// the accounts, by number, by name and as the system lists them, and an
// account's HOME/NAME reached from the home only through what the account
// itself owns, counted as the server counts it. The one place accounts and
// their folders are found.
#ifndef DIRBAKE_SITE_TRUST_USER_FOLDERS_H
#define DIRBAKE_SITE_TRUST_USER_FOLDERS_H

#include <cstddef>
#include <string>
#include <vector>

#include "io/folder_handle.h"

namespace dirbake {

struct account {
  std::string name;
  std::string home;
  unsigned user = 0;
};

// The account of the user numbered `user`, as the system's accounts give
// it; false where there is none, and on a system without accounts.
bool account_of_user(unsigned user, account& found);
// The account named `name`, as getpwnam(3) finds it, which is how a server
// finds the USER of /~USER/; false where there is none.
bool account_named(const std::string& name, account& found);

// The most accounts a run reads from the system's list: some 10 MB of
// names and homes. More are left out.
constexpr std::size_t most_accounts_listed = 100000;

struct account_list {
  // Sorted by name, each name once: the first the list gives, which is the
  // one getpwnam(3) finds.
  std::vector<account> accounts;
  // The list held more than most_accounts_listed accounts of those numbers.
  bool cut_short = false;
};

// Every account the system lists, as getpwent(3) reads them, numbered
// `lowest_user` or more. A source of accounts that does not list them all
// (sssd without enumerate) gives only those it lists. Not for several
// threads at once: the list is read through one shared place.
account_list every_account(unsigned lowest_user);

// Accounts numbered below this are the system's own, not users': the first
// number Debian gives a user (UID_MIN).
constexpr unsigned default_lowest_user = 1000;
constexpr const char* default_user_folder_name = "public_gopher";

// How the server maps /~USER/ to a folder: HOME/`folder_name` of the
// accounts numbered `lowest_user` or more.
struct user_folder_rule {
  std::string folder_name = default_user_folder_name;
  unsigned lowest_user = default_lowest_user;
};

enum class user_folder_standing : unsigned char {
  // HOME/NAME is no folder, or the home cannot be reached.
  none,
  // The account's own folder, which others may read: the server serves it.
  served,
  // The way to HOME/NAME, or the folder, is not the account's own:
  // `refusal` says how, as "a link of another owner than the account's".
  refused,
  // The account's own folder, which others may not read: the server
  // neither lists it nor serves it.
  not_readable_by_others,
  // The account is numbered below the rule's lowest user.
  account_below_lowest_user,
};

struct served_user_folder {
  user_folder_standing standing = user_folder_standing::none;
  // HOME/NAME, as a run prints it.
  std::string path;
  // Open only where it is served.
  folder_handle folder;
  std::string refusal;
  // With `refused`: the way is the account's, but the folder it leads to
  // is not, which a server refuses to serve as well.
  bool folder_of_another_owner = false;
  // What HOME/NAME leads to, where it leads to a folder: the one served,
  // or the one a server that follows any link would find.
  file_facts facts;
};

// The folder of `user` that a server publishes as /~USER/, by `rule`:
// reached only as open_user_folder reaches it, and counted only as the
// server counts it, owned by the account and readable by others.
served_user_folder find_served_user_folder(const account& user, const user_folder_rule& rule);

// The user whose HOME/NAME, by `rule`, `folder` is or lies below, served or
// not: found up from it, by the owner of each folder on the way, within a
// few dozen levels.
struct users_folder_place {
  account user;
  // `folder` is HOME/NAME itself.
  bool is_the_folder = false;
};
bool find_users_folder_holding(const folder_handle& folder, const user_folder_rule& rule,
                               users_folder_place& found);

struct user_folder {
  // Open where HOME/NAME is the account's own folder, by the rule below.
  folder_handle folder;
  // Where HOME/NAME leads to a folder by a way the rule refuses: why, as
  // "a link of another owner than the account's".
  std::string refusal;
  // With a refusal: what HOME/NAME leads to, followed as any open follows
  // it, which is the folder a server that follows it freely serves; not
  // open and without one: the folder it leads to, where this run may not
  // open it.
  file_facts leads_to;
};

// HOME/`name` of `user`, followed only where the account owns the way: a
// folder of the account's, or a link of the account's that leads to one.
// The links on the way to the home, and those after the link, are judged
// as every folder named is reached, by the owner rule for this run.
user_folder open_user_folder(const account& user, const std::string& name);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_TRUST_USER_FOLDERS_H
