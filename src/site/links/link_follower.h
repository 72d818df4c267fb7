// The links of a site's menus followed during a check of the whole site:
// each item whose host is this machine and whose selector is a path is
// looked up below the site's top folder, and what it leads to judged by the
// item's type. Each path is looked up once per run, on whichever thread
// first meets it. The folders the links lead to are kept, for the run to
// tell, once every menu is read, the folders that no link leads to.
#ifndef DIRBAKE_SITE_LINKS_LINK_FOLLOWER_H
#define DIRBAKE_SITE_LINKS_LINK_FOLLOWER_H

#include <array>
#include <atomic>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "check/finding_list.h"
#include "check/item_listener.h"
#include "io/folder_handle.h"
#include "io/folder_identity.h"
#include "site/links/folder_names.h"
#include "site/links/link_lookup.h"
#include "site/links/link_target.h"
#include "site/links/user_sites.h"

namespace dirbake {

// The folder of a menu, open as the walk reached it name by name from the
// top, and those names; no folder where they are not known. Its links are
// looked up from it only where a reader reaches it too.
struct menu_place {
  const folder_handle* folder = nullptr;
  std::vector<std::string> names;
  // Others may enter every folder from the top down to it.
  bool reached_by_readers = false;
};

// What a check of the links tells besides what is wrong.
struct link_check_settings {
  // Each link not followed is noted, with why.
  bool verbose = false;
  // The name by which readers elsewhere reach the site, the first given
  // with --host; where there is one, links to a host only this machine's
  // own network knows are warned of.
  std::string public_name;
};

// A link not followed, and why: a line of its own under -v, not a finding,
// as it counts neither as an error nor as a warning.
struct link_note {
  // Its item's name line; 0 for a line that sums up notes not shown.
  long long line = 0;
  std::string text;
};

// The notes of one menu within a fixed bound, as its findings are: a few
// for each reason, and a line that sums up the rest of each.
class link_notes {
 public:
  static constexpr std::size_t kept_per_reason = 20;
  // The reasons of unfollowed_link, and those a link is found not to be
  // followed for once it is looked at.
  static constexpr std::size_t reasons = 12;

  template <typename text_maker>
  void add(std::size_t reason, long long line, text_maker&& make_text) {
    tally& counted = tallies_[reason];
    if (++counted.found <= kept_per_reason) {
      counted.last_kept_line = line;
      kept_.push_back({line, make_text()});
    }
  }
  // The notes kept, by line, then those that sum up the rest.
  std::vector<link_note> in_order() const;

 private:
  struct tally {
    std::size_t found = 0;
    long long last_kept_line = 0;
  };

  std::array<tally, reasons> tallies_{};
  std::vector<link_note> kept_;
};

// Shared by every thread of a check.
class site_links {
 public:
  explicit site_links(own_hosts hosts, link_check_settings settings = {});

  // A folder whose selectors start at `top`, named `path` as the user gave
  // it; returns its number.
  std::size_t add_top(const folder_handle& top, const std::string& path);
  // The top of that number, opened again where it had been let go; not open
  // where it cannot be, or is no longer the same folder.
  std::shared_ptr<const folder_handle> top(std::size_t number);

  const own_hosts& hosts() const { return hosts_; }
  const link_check_settings& settings() const { return settings_; }
  // What `names` lead to below the top of that number, looked up from the
  // menu's own folder where they lead below it.
  looked_up_path look_up(std::size_t top_number, const std::shared_ptr<const folder_handle>& top,
                         const std::vector<std::string>& names, const menu_place& menu);

  // The server publishes each account's HOME/NAME, by `rule`, as /~USER/,
  // and links there are followed; `accounts` are the system's, where the
  // run has listed them.
  void map_user_folders(const user_folder_rule& rule, std::optional<std::vector<account>> accounts);
  // Null where users' folders are not mapped.
  user_sites* users() { return users_.get(); }

  // Adds a menu that was read, and its items, to the counts of the run.
  void count_menu(unsigned long long followed, unsigned long long not_followed);
  unsigned long long menus_read() const { return menus_read_; }
  unsigned long long followed() const { return followed_; }
  unsigned long long not_followed() const { return not_followed_; }
  // Every folder a link was found to lead to.
  std::set<folder_identity> linked_folders() const;

 private:
  struct top_folder {
    std::string path;
    file_facts facts;
    std::shared_ptr<const folder_handle> folder;
  };

  // A run may be given thousands of tops; the few most recent, where the
  // walk is, are held open.
  static constexpr std::size_t tops_held_open = 8;

  void let_go_of_old_tops();

  own_hosts hosts_;
  link_check_settings settings_;
  lookup_memo memo_;
  mutable std::mutex linked_mutex_;
  std::set<folder_identity> linked_;
  folder_names near_names_;
  std::unique_ptr<user_sites> users_;
  std::mutex tops_mutex_;
  std::deque<top_folder> tops_;
  std::atomic<unsigned long long> menus_read_{0};
  std::atomic<unsigned long long> followed_{0};
  std::atomic<unsigned long long> not_followed_{0};
};

// Follows the links of one menu, as the check hears of its items; one for
// each menu, on the thread that checks it.
class menu_links : public item_listener {
 public:
  // "/..." selectors lead into the top `top_number`, and nowhere where it
  // is none: in a user's folder, where the server's top is not known.
  // `place` lies below the top `place_top`, that same top where it is none.
  menu_links(site_links& site, std::optional<std::size_t> top_number, menu_place place = {},
             std::optional<std::size_t> place_top = std::nullopt);
  void item_written(const written_item& item, finding_list& findings) override;

  unsigned long long followed() const { return followed_; }
  unsigned long long not_followed() const { return not_followed_; }
  // With -v, each link not followed, by line.
  std::vector<link_note> notes() const { return notes_.in_order(); }

 private:
  void count_not_followed(const written_item& item, std::size_t reason, const std::string& why);
  void follow_into(const written_item& item, const link_target& target, std::size_t top_number,
                   const users_place* users, finding_list& findings);
  void follow_into_users_folder(const written_item& item, const link_target& target,
                                finding_list& findings);
  void warn_of_a_local_host(const written_item& item, finding_list& findings) const;

  // The top of that number, opened again where it was let go; held for
  // the menu's next links.
  std::shared_ptr<const folder_handle> top(std::size_t number);

  site_links& site_;
  std::optional<std::size_t> top_number_;
  menu_place place_;
  std::size_t place_top_ = 0;
  std::map<std::size_t, std::shared_ptr<const folder_handle>> tops_;
  unsigned long long followed_ = 0;
  unsigned long long not_followed_ = 0;
  link_notes notes_;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_LINKS_LINK_FOLLOWER_H
