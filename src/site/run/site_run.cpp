#include "site/run/site_run.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "check/shown_text.h"
#include "io/descent.h"
#include "io/this_machine.h"
#include "menu_entries.h"
#include "messages.h"
#include "site/links/link_follower.h"
#include "site/links/reader_access.h"
#include "site/run/folder_check.h"
#include "site/run/folder_jobs.h"
#include "site/run/folder_path.h"
#include "site/run/gophermap_setup.h"
#include "site/run/link_check_lines.h"
#include "site/run/parallel_walk.h"
#include "site/run/printed_listing.h"
#include "site/run/put_off_folders.h"
#include "site/run/site_folders.h"
#include "site/run/tree_walk.h"
#include "site/trust/file_names.h"
#include "site/trust/trust_lookup.h"

namespace dirbake {

namespace {

// The lines of a run that follows links name folders by paths put together
// only as they are printed.
job_report made_when_printed(bool passed, std::function<std::string()> lines) {
  job_report report;
  report.passed = passed;
  report.lines_when_printed = std::move(lines);
  return report;
}

link_check_settings link_settings_for(const site_request& request) {
  link_check_settings settings;
  settings.verbose = request.verbose;
  if (!request.hosts.empty()) {
    settings.public_name = request.hosts.front();
  }
  return settings;
}

class site_run {
 public:
  site_run(const site_request& request, std::vector<put_off_job>* put_off);
  int run();

 private:
  bool open_root();
  std::optional<std::vector<account>> list_accounts() const;
  void add_users(const std::vector<account>& accounts);
  void add(named_folder named, const std::string& path, const account* user = nullptr);
  void add_named(folder_handle folder, const std::string& path);
  void add_tree(folder_handle top, const std::string& path, const account* user);
  void walk_following_links(folder_handle top, const std::string& path, std::size_t top_number,
                            const file_facts& top_facts, bool users_walk);
  bool in_users_folder(const folder_handle& top, const std::string& path, const account* user,
                       std::size_t& top_number);
  std::optional<job_report> visit_walked(const walked_folder& found, const visit_place& place);
  void add_gophermap_folder(const walked_folder& found);
  job_report gophermap_report(const walked_folder& found) const;
  bool first_time(const folder_handle& folder, site_folders::visit found);
  bool needs_a_link(const folder_handle& folder, const file_facts& top) const;
  job_report check_with_links(const folder_job& job);
  void print_link_lines();
  bool try_put_off_again();

  // Where a walk that follows links stands: each folder on the way, by its
  // parent's path and its own name, shown as a check shows them.
  struct walked_place {
    folder_path path;
    bool reached_by_readers = false;
    // Of the path from the top, as a selector would write it.
    std::size_t selector_length = 0;
  };
  void step_to(std::vector<walked_place>& places, const walked_folder& found,
               const std::string& top_path);

  const site_request& request_;
  // The paths of the folders walked, where links are followed: the walk
  // fills it, and the lines are made from it as they are printed.
  folder_paths paths_;
  site_folders folders_;
  // Only while the links of the site are followed.
  std::unique_ptr<site_links> links_;
  file_facts root_;
  std::atomic<bool> menus_found_{false};
  std::atomic<bool> gophermaps_found_{false};
  std::vector<std::string> readable_tops_;
  std::vector<put_off_job>* put_off_;
  // The work of each walk, kept while its threads may still do it.
  std::deque<tree_work> walks_;
  // Last, so that its threads are done before what they use goes.
  parallel_walk jobs_;
};

site_run::site_run(const site_request& request, std::vector<put_off_job>* put_off)
    : request_(request),
      folders_([this](const visit_place& first, const visit_place& second) {
        return jobs_.comes_before(first, second);
      }),
      links_(follows_links(request)
                 ? std::make_unique<site_links>(own_hosts(request.hosts, this_machine_name()),
                                                link_settings_for(request))
                 : nullptr),
      put_off_(put_off),
      jobs_(request.jobs,
            links_ ? job_work([this](const folder_job& job) { return check_with_links(job); })
                   : work_for(request),
            print_report) {}

// Each folder once per run, however often it is named or reached.
bool site_run::first_time(const folder_handle& folder, site_folders::visit found) {
  return folders_.first_visit(folder.facts(), std::move(found));
}

// The top of the site, and the top of each walk, need no link to them.
bool site_run::needs_a_link(const folder_handle& folder, const file_facts& top) const {
  const file_facts& facts = folder.facts();
  return links_ && !facts.same_file_as(top) && !facts.same_file_as(root_);
}

// The root is the first top, and the only one.
bool site_run::open_root() {
  if (!links_ || request_.root.empty()) {
    return true;
  }
  const named_folder named = open_named(request_.root);
  const folder_handle& root = named.folder;
  if (!root.is_open()) {
    const std::string line = named.refusal().empty() ? unreadable_line(request_, request_.root)
                                                     : refused_line(request_, request_.root, named);
    std::printf("%s", line.c_str());
    return false;
  }
  root_ = root.facts();
  links_->add_top(root, request_.root);
  return true;
}

// Below a root the walk did not start from, the menu's place is not known;
// a user's folder is a top of its own all the same, whose "/" selectors
// lead to the root, or nowhere without one.
job_report site_run::check_with_links(const folder_job& job) {
  const folder_at at = folder_of(job);
  const site_folders::visit visit = folders_.first_visit_of(job.folder.facts());
  const bool from_its_walk = request_.root.empty() || visit.in_users_folder;
  menu_place place;
  if (from_its_walk && job.names_from_top) {
    place = {&job.folder, *job.names_from_top, visit.reached_by_readers};
  }
  std::optional<std::size_t> servers_top;
  if (!request_.root.empty()) {
    servers_top = 0;
  } else if (!visit.in_users_folder) {
    servers_top = visit.top;
  }
  menu_links links(*links_, servers_top, std::move(place), visit.top);
  const folder_trust trust = trust_for(at);
  checked_folder checked =
      check_folder_findings(job.folder, trust, request_.check, checked_beside(at, trust), &links);
  if (checked.menu_read) {
    folders_.mark_menu_read(job.folder.facts());
    links_->count_menu(links.followed(), links.not_followed());
  }
  const bool passed = checked.passed;
  return made_when_printed(
      passed, [path = visit.path, checked = std::move(checked), notes = links.notes()] {
        return checked_lines(path, checked, notes);
      });
}

// The selectors of links below a folder start with the path to it: where
// that path is longer than a selector may be, no link leads below it.
constexpr std::size_t longest_selector = decltype(menu_entry::path)::capacity;

// The walk visits every folder, each before those below it, so that the
// places held are always those from the top down to the folder visited.
void site_run::step_to(std::vector<walked_place>& places, const walked_folder& found,
                       const std::string& top_path) {
  places.resize(std::min(places.size(), found.level));
  walked_place place;
  const bool open = found.folder.is_open();
  if (places.empty()) {
    place.path = paths_.add_top(shown(top_path));
    place.reached_by_readers = open && others_may_enter(found.folder.facts());
  } else {
    const walked_place& above = places.back();
    place.path = paths_.add_below(above.path, shown(found.name));
    place.reached_by_readers =
        above.reached_by_readers && open && others_may_enter(found.folder.facts());
    place.selector_length = above.selector_length + 1 + found.name.size();
  }
  places.push_back(std::move(place));
}

// A folder named, or `user`'s, which the walk starts from.
void site_run::add(named_folder named, const std::string& path, const account* user) {
  if (!named.refusal().empty()) {
    jobs_.add_report({refused_line(request_, path, named), false});
    return;
  }
  if (named.error == ENOTDIR) {
    jobs_.add_report({not_a_folder_line(request_, path), false});
    return;
  }
  if (request_.recursive) {
    add_tree(std::move(named.folder), path, user);
  } else {
    add_named(std::move(named.folder), path);
  }
}

// Read before any folder is worked on, as the list is read through one
// place for the whole program, and a check's threads may need it.
std::optional<std::vector<account>> site_run::list_accounts() const {
  if (!request_.every_user) {
    return std::nullopt;
  }
  account_list listed = every_account(request_.user_folders.lowest_user);
  if (listed.cut_short) {
    const std::string notice = "dirbake: the system lists more than " +
                               std::to_string(most_accounts_listed) +
                               " accounts; the rest are left out\n";
    std::fputs(notice.c_str(), stderr);
  }
  return std::move(listed.accounts);
}

// Each user's folder as the server counts it, in the order of the users'
// names. One the owner rule refuses the way to is said so, as a folder
// named through such a way is; one the server does not serve is the
// user's own business, and passed over without a word.
void site_run::add_users(const std::vector<account>& accounts) {
  for (const account& user : accounts) {
    served_user_folder found = find_served_user_folder(user, request_.user_folders);
    if (found.standing == user_folder_standing::refused) {
      jobs_.add_report({refused_line(request_, found.path, found.refusal), false});
    } else if (found.standing == user_folder_standing::served) {
      named_folder named;
      named.folder = std::move(found.folder);
      add(std::move(named), found.path, &user);
    }
  }
}

// Whether the walk from `top` lies in a user's folder: `user`'s, or one a
// folder named is or lies below, as its owner's account has it. Such a
// walk's top is a top of the links of its own, with a root or without.
bool site_run::in_users_folder(const folder_handle& top, const std::string& path,
                               const account* user, std::size_t& top_number) {
  user_sites* users = links_ ? links_->users() : nullptr;
  users_folder_place place;
  if (user != nullptr) {
    place.user = *user;
    place.is_the_folder = true;
  } else if (users == nullptr || !find_users_folder_holding(top, users->rule(), place)) {
    return false;
  }
  if (links_) {
    top_number = links_->add_top(top, path);
    if (users != nullptr && place.is_the_folder) {
      users->add_walked(place.user, path, top_number);
    }
  }
  return true;
}

void site_run::add_named(folder_handle folder, const std::string& path) {
  if (folder.is_open() && !first_time(folder, {})) {
    return;
  }
  jobs_.add({std::move(folder), path, false});
}

void site_run::add_tree(folder_handle top, const std::string& path, const account* user) {
  file_facts top_facts;
  std::size_t top_number = 0;
  bool users_walk = false;
  if (top.is_open()) {
    readable_tops_.push_back(path);
    top_facts = top.facts();
    users_walk = in_users_folder(top, path, user, top_number);
    if (links_ && request_.root.empty() && !users_walk) {
      top_number = links_->add_top(top, path);
    }
  }
  if (!links_) {
    walks_.emplace_back([this](const walked_folder& found, const visit_place& place) {
      return visit_walked(found, place);
    });
    jobs_.add_tree(std::move(top), path, walks_.back());
    return;
  }
  walk_following_links(std::move(top), path, top_number, top_facts, users_walk);
}

// A check that follows links walks on the caller's thread, which holds the
// paths of the folders walked, while the checks run on the jobs.
void site_run::walk_following_links(folder_handle top, const std::string& path,
                                    std::size_t top_number, const file_facts& top_facts,
                                    bool users_walk) {
  std::vector<walked_place> places;
  const auto visit_folder = [&](const walked_folder& found) {
    step_to(places, found, path);
    const walked_place& here = places.back();
    if (found.kind == folder_kind::unreadable) {
      paths_.keep(here.path);
      jobs_.add_report(made_when_printed(false, [place = here.path] {
        return place.text() + ": " + folder_not_opened_message + "\n";
      }));
      return;
    }
    if (found.kind == folder_kind::with_gophermap) {
      add_gophermap_folder(found);
      return;
    }
    if (found.kind != folder_kind::with_menu) {
      return;
    }
    site_folders::visit visit;
    visit.top = top_number;
    visit.needs_a_link = needs_a_link(found.folder, top_facts);
    visit.in_users_folder = users_walk;
    visit.path = here.path;
    visit.reached_by_readers = here.reached_by_readers;
    if (!first_time(found.folder, std::move(visit))) {
      return;
    }
    paths_.keep(here.path);
    menus_found_.store(true, std::memory_order_relaxed);
    folder_handle folder =
        found.spare != nullptr ? std::move(*found.spare) : found.folder.duplicate();
    // The folder is named only as its lines are printed.
    folder_job job{std::move(folder), std::string(), true};
    job.signs = found.signs;
    if ((request_.root.empty() || users_walk) && here.selector_length <= longest_selector) {
      job.names_from_top.emplace();
      for (std::size_t index = 0; index < found.names.size(); ++index) {
        job.names_from_top->emplace_back(found.names[index]);
      }
    }
    jobs_.add(std::move(job));
  };
  walk_folders(std::move(top), path, visit_folder, true);
}

// Done on whichever thread walks there, in a run that follows no links.
std::optional<job_report> site_run::visit_walked(const walked_folder& found,
                                                 const visit_place& place) {
  if (found.kind == folder_kind::unreadable) {
    return job_report{unreadable_line(request_, found.path), false};
  }
  if (found.kind != folder_kind::with_menu && found.kind != folder_kind::with_gophermap) {
    return std::nullopt;
  }
  const site_folders::claim claim = folders_.claim_visit(found.folder.facts(), place, {});
  if (!claim.work) {
    return std::nullopt;
  }
  job_report report;
  if (found.kind == folder_kind::with_gophermap) {
    gophermaps_found_.store(true, std::memory_order_relaxed);
    report = gophermap_report(found);
  } else {
    menus_found_.store(true, std::memory_order_relaxed);
    report =
        folder_work({found.folder, found.path, true, false, &found.files, &found.signs}, request_);
  }
  folders_.done(found.folder.facts());
  report.claim = claim.holder;
  report.visit = claim.visit;
  return report;
}

// A server serves such a folder as it stands: it is not compiled, and is no
// failure, nor a folder whose menu is missing.
void site_run::add_gophermap_folder(const walked_folder& found) {
  if (!first_time(found.folder, {})) {
    return;
  }
  gophermaps_found_.store(true, std::memory_order_relaxed);
  jobs_.add_report(gophermap_report(found));
}

job_report site_run::gophermap_report(const walked_folder& found) const {
  if (request_.quiet) {
    return {};
  }
  return {shown_folder(request_, found.path) + ": " + gophermap_without_menu_note + "\n", true};
}

// Known only once every menu is read: the folders no link leads to, and
// the links counted.
void site_run::print_link_lines() {
  if (!links_ || links_->menus_read() == 0) {
    return;
  }
  for (const folder_identity& linked : links_->linked_folders()) {
    folders_.mark_linked(linked);
  }
  for (const folder_path& path : folders_.unlinked()) {
    std::printf("%s: warning: no menu links to this folder\n", path.text().c_str());
  }
  std::printf("%s", counted_links(links_->followed(), links_->not_followed()).c_str());
}

bool site_run::try_put_off_again() {
  std::vector<put_off_job> put_off = jobs_.take_put_off();
  if (put_off.empty()) {
    return true;
  }
  if (put_off_ != nullptr) {
    *put_off_ = std::move(put_off);
    return true;
  }
  return compile_put_off_folders(std::move(put_off), request_);
}

int site_run::run() {
  if (!open_root()) {
    return 1;
  }
  const std::optional<std::vector<account>> accounts = list_accounts();
  if (links_ && request_.maps_user_folders) {
    links_->map_user_folders(request_.user_folders, accounts);
  }
  for (const std::string& path : named_folders(request_)) {
    add(open_named(path), path);
  }
  if (accounts) {
    add_users(*accounts);
  }
  bool all_passed = jobs_.finish();
  all_passed &= try_put_off_again();
  print_link_lines();
  // Like grep, a run that finds nothing to do says so and fails; a site of
  // gophermaps alone is served as it stands.
  if (request_.recursive && !menus_found_.load() && !gophermaps_found_.load()) {
    for (const std::string& path : readable_tops_) {
      std::printf("%s: %s\n", shown_folder(request_, path).c_str(), no_menu_found_message);
    }
    all_passed = false;
  }
  // A watch goes on after this, and its log must not wait for these lines.
  std::fflush(stdout);
  return all_passed ? 0 : 1;
}

}  // namespace

bool follows_links(const site_request& request) {
  return request.action == site_action::check && request.recursive;
}

std::vector<std::string> named_folders(const site_request& request) {
  if (!request.folders.empty()) {
    return request.folders;
  }
  if (!request.root.empty()) {
    return {request.root};
  }
  if (request.every_user) {
    return {};
  }
  return {"."};
}

void print_banner() {
  std::fputs(banner_text, stdout);
}

int run_site(const site_request& request, std::vector<put_off_job>* put_off) {
  if (request.preview == preview_kind::listing) {
    return print_listing(request);
  }
  if (request.action == site_action::compile && !request.quiet) {
    print_banner();
  }
  site_run run(request, put_off);
  return run.run();
}

}  // namespace dirbake
