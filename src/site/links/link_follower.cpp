// The links of the site followed as the checker hears of each item.
#include "site/links/link_follower.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "check/shown_text.h"
#include "io/descent.h"
#include "site/links/link_findings.h"
#include "site/links/link_judgement.h"
#include "site/links/reader_access.h"
#include "site/links/users_link_texts.h"

namespace dirbake {

namespace {

// The reasons of the notes besides those of unfollowed_link.
constexpr std::size_t climbs_above_the_top = 7;
constexpr std::size_t leads_out_through_a_link = 8;
constexpr std::size_t no_top = 9;
constexpr std::size_t no_servers_top = 10;
constexpr std::size_t users_folder_not_followed = 11;
// Each reason is used unchecked as an index into the tallies of `link_notes`, beside the values of
// `unfollowed_link` cast to numbers, so an overlap would merge two tallies and a number of 12 or
// more would write past the array.
static_assert(static_cast<std::size_t>(unfollowed_link::name_not_plain) < climbs_above_the_top &&
                  users_folder_not_followed < link_notes::reasons,
              "each reason has a tally of its own");

// The number leads the key because the same names below two tops are two different paths.
std::string memo_key(std::size_t top_number, const std::vector<std::string>& names) {
  std::string key = std::to_string(top_number);
  key += path_of(names, names.size());
  return key;
}

// The size is compared first, as `std::equal` would otherwise read past the end of shorter
// `names`. For a menu at a/b, the links a/b and a/b/c pass, while a/c does not. A menu closed to
// readers fails, since starting from its folder would pass over the folders above it.
bool leads_below(const std::vector<std::string>& names, const menu_place& menu) {
  return menu.folder != nullptr && menu.reached_by_readers && names.size() >= menu.names.size() &&
         std::equal(menu.names.begin(), menu.names.end(), names.begin());
}

}  // namespace

std::vector<link_note> link_notes::in_order() const {
  std::vector<link_note> notes = kept_;
  std::stable_sort(notes.begin(), notes.end(), [](const link_note& left, const link_note& right) {
    return left.line < right.line;
  });
  std::vector<link_note> sums;
  for (const tally& counted : tallies_) {
    if (counted.found > kept_per_reason) {
      // With 20 kept for each reason, 23 found leave 3 to sum up; exactly 20 leave no such line.
      const std::size_t unshown = counted.found - kept_per_reason;
      sums.push_back({counted.last_kept_line,
                      std::to_string(unshown) +
                          (unshown == 1 ? " more link not followed" : " more links not followed") +
                          " like the one on line " + std::to_string(counted.last_kept_line) +
                          (unshown == 1 ? " is not shown" : " are not shown")});
    }
  }
  // Sorted while each sum still holds the line of its last kept note; the loop below then sets
  // that to 0, the mark of a summing line.
  std::stable_sort(sums.begin(), sums.end(), [](const link_note& left, const link_note& right) {
    return left.line < right.line;
  });
  for (link_note& sum : sums) {
    sum.line = 0;
    notes.push_back(std::move(sum));
  }
  return notes;
}

site_links::site_links(own_hosts hosts, link_check_settings settings)
    : hosts_(std::move(hosts)), settings_(std::move(settings)) {}

// The number returned is the index in `tops_`, which only grows, so it stays valid for the run.
// The handle is a duplicate, leaving the caller's own to the caller.
std::size_t site_links::add_top(const folder_handle& top, const std::string& path) {
  const std::lock_guard<std::mutex> lock(tops_mutex_);
  let_go_of_old_tops();
  tops_.push_back({path, top.facts(), std::make_shared<const folder_handle>(top.duplicate())});
  return tops_.size() - 1;
}

// Menus still being checked hold their own share of a top let go of here.
void site_links::let_go_of_old_tops() {
  // Called before the new top is added: with 8 tops there, number 0 is let go as number 8 comes
  // in. Its path and facts stay, for `top` to open it again.
  if (tops_.size() >= tops_held_open) {
    tops_[tops_.size() - tops_held_open].folder.reset();
  }
}

std::shared_ptr<const folder_handle> site_links::top(std::size_t number) {
  // Held while a folder is opened again too, so that two threads asking for one top don't both
  // open it.
  const std::lock_guard<std::mutex> lock(tops_mutex_);
  if (number >= tops_.size()) {
    return nullptr;
  }
  top_folder& found = tops_[number];
  if (!found.folder) {
    // The identity seen when the top was added goes along, so that another folder now standing at
    // that path is not taken for it.
    const folder_identity seen = identity_of(found.facts);
    folder_handle again = open_named_folder(found.path, running_user(), &seen).folder;
    if (!again.is_open()) {
      return nullptr;
    }
    found.folder = std::make_shared<const folder_handle>(std::move(again));
  }
  return found.folder;
}

looked_up_path site_links::look_up(std::size_t top_number,
                                   const std::shared_ptr<const folder_handle>& top,
                                   const std::vector<std::string>& names, const menu_place& menu) {
  // The lambda runs only where the memo has no answer yet, and the answer then serves every menu
  // that links there. Both ways of looking up must therefore agree, whichever menu asks first.
  return memo_.find_or_look(memo_key(top_number, names), [&] {
    looked_up_path path =
        leads_below(names, menu)
            ? dirbake::look_up_below(*top, names, *menu.folder, menu.names.size(), near_names_)
            : dirbake::look_up(*top, names, near_names_);
    if (path.leads_to_a_folder()) {
      const std::lock_guard<std::mutex> lock(linked_mutex_);
      linked_.insert(path.identity);
    }
    return path;
  });
}

// Users' folders are numbered by the same `add_top`, so their numbers work with `top` and
// `look_up` as any other. `users_` is set without a lock, so this has to be done before other
// threads follow links.
void site_links::map_user_folders(const user_folder_rule& rule,
                                  std::optional<std::vector<account>> accounts) {
  users_ = std::make_unique<user_sites>(
      rule,
      [this](const folder_handle& folder, const std::string& path) {
        return add_top(folder, path);
      },
      std::move(accounts));
}

void site_links::count_menu(unsigned long long followed, unsigned long long not_followed) {
  ++menus_read_;
  followed_ += followed;
  not_followed_ += not_followed;
}

// A copy, so that the caller can go through it without the lock.
std::set<folder_identity> site_links::linked_folders() const {
  const std::lock_guard<std::mutex> lock(linked_mutex_);
  return linked_;
}

menu_links::menu_links(site_links& site, std::optional<std::size_t> top_number, menu_place place,
                       std::optional<std::size_t> place_top)
    : site_(site), top_number_(top_number), place_(std::move(place)) {
  place_top_ = place_top ? *place_top : top_number ? *top_number : 0;
  // With no top known, `place_top_` is merely 0; the place is emptied so that it isn't taken to
  // lie below top number 0.
  if (!place_top && !top_number) {
    place_ = {};
  }
}

std::shared_ptr<const folder_handle> menu_links::top(std::size_t number) {
  const auto held = tops_.find(number);
  if (held != tops_.end()) {
    return held->second;
  }
  // A menu links to few tops: its own, the server's and some users'.
  constexpr std::size_t most_tops_held = 8;
  // A null result is held as well, so a top that failed to open isn't tried again for each link of
  // this menu. Past eight tops, the folder is returned but not held.
  std::shared_ptr<const folder_handle> opened = site_.top(number);
  if (tops_.size() < most_tops_held) {
    tops_.emplace(number, opened);
  }
  return opened;
}

// The count is kept in every run; the note's text is made only under -v, and only while its reason
// has room.
void menu_links::count_not_followed(const written_item& item, std::size_t reason,
                                    const std::string& why) {
  ++not_followed_;
  if (site_.settings().verbose) {
    notes_.add(reason, item.line, [&] {
      return "the item " + quoted(item.display_string) + " is not followed: " + why;
    });
  }
}

void menu_links::warn_of_a_local_host(const written_item& item, finding_list& findings) const {
  const std::string& public_name = site_.settings().public_name;
  if (public_name.empty() || !host_is_read(item) || !is_a_local_host(item.host)) {
    return;
  }
  findings.add(link_to_a_local_host, severity::warning, item.line, [&] {
    return "the item " + quoted(item.display_string) + " has host " + quoted(item.host) +
           ", which readers elsewhere cannot reach; write " + quoted(public_name) +
           ", the name given with --host";
  });
}

// Every item ends up counted once, as followed or as not followed, whichever branch it takes. The
// warning about its host changes nothing in that.
void menu_links::item_written(const written_item& item, finding_list& findings) {
  warn_of_a_local_host(item, findings);
  const link_target target = target_of(item, site_.hosts());
  if (target.route == link_route::leaves_the_top) {
    findings.add(link_leaves_the_top, severity::warning, item.line,
                 [&] { return leaves_text(item, "\"..\""); });
    count_not_followed(item, climbs_above_the_top, "its \"..\" climbs above the top of the site");
    return;
  }
  if (target.route == link_route::into_a_users_folder) {
    if (site_.users() == nullptr) {
      count_not_followed(item, static_cast<std::size_t>(unfollowed_link::users_folder),
                         unfollowed_reason(item, unfollowed_link::users_folder));
    } else {
      follow_into_users_folder(item, target, findings);
    }
    return;
  }
  if (target.route != link_route::followed) {
    count_not_followed(item, static_cast<std::size_t>(target.unfollowed),
                       unfollowed_reason(item, target.unfollowed));
    return;
  }
  // Tested only after the users' route, so that a menu without a server's top still has its links
  // into users' folders followed.
  if (!top_number_) {
    count_not_followed(item, no_servers_top,
                       "it starts with \"/\" in a user's folder, which the server reads from "
                       "its top, and the check is not given that (--root names it)");
    return;
  }
  follow_into(item, target, *top_number_, nullptr, findings);
}

void menu_links::follow_into(const written_item& item, const link_target& target,
                             std::size_t top_number, const users_place* users,
                             finding_list& findings) {
  const std::shared_ptr<const folder_handle> opened = top(top_number);
  if (!opened) {
    count_not_followed(item, no_top, "the top of the site could not be opened again");
    return;
  }
  // The names of `place_` count from its own top, so below another top they would name a different
  // folder; an empty place makes the lookup start at the top.
  looked_up_path path = site_.look_up(top_number, opened, target.names,
                                      top_number == place_top_ ? place_ : menu_place());
  if (users != nullptr) {
    path.where = users->shown(path.where);
    // An empty `near` has to stay empty, as `report_failure` takes it to mean that there is no
    // name to suggest.
    if (!path.near.empty()) {
      path.near = users->shown(path.near);
    }
  }
  // Only the count differs here: the link still goes on to the judgement below, which adds the
  // warning. A path that is missing or refused counts as followed, since the check learned where
  // it leads.
  if (path.outcome == lookup_outcome::leaves_the_top) {
    count_not_followed(item, leads_out_through_a_link,
                       "it leads out of the top through the symbolic link " + quoted(path.where));
  } else {
    ++followed_;
  }
  if (users != nullptr) {
    judge_users_entry(item, target, path, *users, findings);
  } else if (path.outcome == lookup_outcome::found) {
    judge_entry(item, target, path, findings);
  } else {
    report_failure(item, path, findings);
  }
}

void menu_links::follow_into_users_folder(const written_item& item, const link_target& target,
                                          finding_list& findings) {
  const user_sites& users = *site_.users();
  const users_folder folder = site_.users()->find(target.user);
  if (folder.outcome == users_folder_outcome::served) {
    // Lives on the stack, which is enough, as `follow_into` uses it only until it returns.
    const users_place place{target.user, users.rule().folder_name, folder.user};
    follow_into(item, target, folder.top, &place, findings);
    return;
  }
  if (folder.outcome == users_folder_outcome::way_refused) {
    findings.add(link_not_looked_up, severity::warning, item.line,
                 [&] { return way_refused_text(item, target, folder); });
    count_not_followed(item, users_folder_not_followed,
                       "the way to " + quoted(folder.path) + " is " + folder.refusal +
                           ", which the check does not follow");
    return;
  }
  // Counted as followed although no path was looked up: the refusal of the user's folder is itself
  // the answer, and an error.
  ++followed_;
  findings.add(kind_of_users_refusal(folder.outcome), severity::error, item.line,
               [&] { return users_folder_refused_text(item, target, folder, users.rule()); });
}

}  // namespace dirbake
