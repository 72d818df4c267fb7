// Each user of a link looked up as the server looks one up, and kept.
#include "site/links/user_sites.h"

#include <utility>

namespace dirbake {

user_sites::user_sites(user_folder_rule rule, top_maker make_top,
                       std::optional<std::vector<account>> accounts)
    : rule_(std::move(rule)), make_top_(std::move(make_top)), accounts_(std::move(accounts)) {}

void user_sites::add_walked(const account& user, const std::string& path, std::size_t top) {
  const std::lock_guard<std::mutex> lock(mutex_);
  users_folder walked;
  walked.outcome = users_folder_outcome::served;
  walked.top = top;
  walked.user = user.user;
  walked.path = path;
  answers_[user.name] = std::move(walked);
  users_of_tops_[top] = user.name;
}

std::optional<std::string> user_sites::user_of_top(std::size_t top) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = users_of_tops_.find(top);
  if (found == users_of_tops_.end()) {
    return std::nullopt;
  }
  return found->second;
}

users_folder user_sites::find(const std::string& name) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto known = answers_.find(name);
  if (known != answers_.end()) {
    return known->second;
  }
  users_folder answer = look_for(name);
  // Every account's answer is kept, as each served folder is a top of its
  // own; of names of no account, no more than the bound.
  if (answer.outcome != users_folder_outcome::no_account || answers_.size() < most_answers) {
    answers_.emplace(name, answer);
  }
  return answer;
}

// As gophernicus finds it: the account by getpwnam, then its folder.
users_folder user_sites::look_for(const std::string& name) {
  users_folder answer;
  account user;
  if (!account_named(name, user)) {
    answer.near = near_user(name);
    return answer;
  }
  served_user_folder found = find_served_user_folder(user, rule_);
  answer.user = user.user;
  answer.path = found.path;
  switch (found.standing) {
    case user_folder_standing::served:
      answer.outcome = users_folder_outcome::served;
      answer.top = make_top_(found.folder, found.path);
      users_of_tops_[answer.top] = user.name;
      break;
    case user_folder_standing::none:
      answer.outcome = users_folder_outcome::no_folder;
      break;
    case user_folder_standing::not_readable_by_others:
      answer.outcome = users_folder_outcome::not_readable_by_others;
      break;
    case user_folder_standing::account_below_lowest_user:
      answer.outcome = users_folder_outcome::below_lowest_user;
      break;
    case user_folder_standing::refused:
      answer.outcome = found.folder_of_another_owner ? users_folder_outcome::not_the_accounts
                                                     : users_folder_outcome::way_refused;
      answer.refusal = found.refusal;
      break;
  }
  return answer;
}

// Only a user the server lists is offered: one whose folder it serves.
std::string user_sites::near_user(const std::string& name) {
  if (!listed_) {
    if (!accounts_) {
      accounts_ = every_account(rule_.lowest_user).accounts;
    }
    std::vector<std::string> served;
    for (const account& user : *accounts_) {
      if (find_served_user_folder(user, rule_).standing == user_folder_standing::served) {
        served.push_back(user.name);
      }
    }
    listed_.emplace(std::move(served));
    accounts_.reset();
  }
  const std::optional<std::string> near = near_name(name, *listed_);
  return near ? *near : std::string();
}

}  // namespace dirbake
