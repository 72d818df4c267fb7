// The users' own folders, HOME/NAME, which a server publishes as /~USER/:
// the account behind an owner, and that account's HOME/NAME reached from
// the home only through what the account itself owns.
#ifndef DIRBAKE_SITE_TRUST_USER_FOLDERS_H
#define DIRBAKE_SITE_TRUST_USER_FOLDERS_H

#include <string>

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

struct user_folder {
  // Open where HOME/NAME is the account's own folder, by the rule below.
  folder_handle folder;
  // Where HOME/NAME leads to a folder by a way the rule refuses: why, as
  // "a link of another owner than the account's".
  std::string refusal;
  // With a refusal: what HOME/NAME leads to, followed as any open follows
  // it, which is the folder a server that follows it freely serves.
  file_facts leads_to;
};

// HOME/`name` of `user`, followed only where the account owns the way: a
// folder of the account's, or a link of the account's that leads to one.
// The links on the way to the home, and those after the link, are judged
// as every folder named is reached, by the owner rule for this run.
user_folder open_user_folder(const account& user, const std::string& name);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_TRUST_USER_FOLDERS_H
