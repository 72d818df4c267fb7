// An account looked up by its number, and its folder reached through the
// descent, each link on the way owned as the rule asks.
#include "site/trust/user_folders.h"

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

user_folder refused(std::string reason, const file_facts& leads_to) {
  user_folder result;
  result.refusal = std::move(reason);
  result.leads_to = leads_to;
  return result;
}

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
  if (getpwuid_r(static_cast<uid_t>(user), &entry, text.data(), text.size(), &result) != 0 ||
      result == nullptr || result->pw_dir == nullptr || result->pw_name == nullptr) {
    return false;
  }
  found = {result->pw_name, result->pw_dir, user};
  return true;
#endif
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
    if (!folder.is_open() || !folder.facts().same_file_as(entry.link)) {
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
      return {};
    }
  } else {
    return {};
  }
  if (folder.facts().owner != user.user) {
    return refused("a folder of another owner than the account's", folder.facts());
  }
  user_folder result;
  result.folder = std::move(folder);
  return result;
}

}  // namespace dirbake
