#include "site/run/site_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "check/shown_text.h"
#include "io/descent.h"
#include "io/file_streams.h"
#include "io/path_text.h"
#include "io/this_machine.h"
#include "menu_entries.h"
#include "messages.h"
#include "site/links/link_follower.h"
#include "site/links/reader_access.h"
#include "site/run/folder_check.h"
#include "site/run/folder_path.h"
#include "site/run/folder_preview.h"
#include "site/run/folder_run.h"
#include "site/run/gophermap_setup.h"
#include "site/run/parallel_walk.h"
#include "site/run/site_folders.h"
#include "site/run/tree_walk.h"
#include "site/trust/file_names.h"
#include "site/trust/trust_lookup.h"

namespace dirbake {

namespace {

std::string folder_line(const std::string& path, std::string message) {
  if (message.empty() || message.back() != '\n') {
    message += '\n';
  }
  return with_controls_escaped(path) + ": " + message;
}

// Findings in the form compilers print them, with the path as given.
std::string finding_lines(const std::string& path, const std::vector<finding>& findings) {
  const std::string menu_path = with_controls_escaped(joined_path(path, menu_file_name));
  std::string lines;
  for (const finding& found : findings) {
    lines += finding_line(menu_path, found);
  }
  return lines;
}

// A folder no walk listed, named or watched, whose menu could not be opened
// may be one that a server serves from its own gophermap.
bool served_from_its_gophermap(const folder_job& job) {
  return !job.signs && holds_gophermap_and_no_menu(job.folder);
}

// Left out of a quiet run, which prints only what failed.
std::vector<file_finding> findings_beside(const folder_job& job, const folder_trust& trust) {
  const gophermap_signs signs = job.signs ? *job.signs : look_for_gophermap_signs(job.folder);
  return gophermap_findings(job.folder, trust, signs);
}

std::string file_finding_lines(const std::string& path, const std::vector<file_finding>& found) {
  std::string lines;
  for (const file_finding& each : found) {
    lines += finding_line(with_controls_escaped(joined_path(path, each.file_name)), each.found);
  }
  return lines;
}

job_report compile_job(const folder_job& job, const site_request& request) {
  const bool quiet = request.quiet;
  if (!job.folder.is_open()) {
    return {folder_line(job.path, menu_not_opened_message), false};
  }
  compile_settings settings;
  settings.on_failure = failure_rule::last_good_cache;
  settings.explain = true;
  settings.warnings = !quiet;
  settings.check = request.check;
  // A failure's line says what is wrong there, and how to put it right, also
  // in a quiet run's mail.
  settings.explain_failure = true;
  const folder_trust trust = trust_of(job.folder, job.walked);
  const folder_outcome outcome = compile_folder(job.folder, trust, settings);
  if (outcome.menu_not_opened && served_from_its_gophermap(job)) {
    return {quiet ? "" : folder_line(job.path, gophermap_without_menu_note), true};
  }
  if (outcome.compiled && (quiet || (outcome.unchanged && job.silent_if_unchanged))) {
    return {"", true};
  }
  const std::string beside = quiet ? "" : file_finding_lines(job.path, findings_beside(job, trust));
  return {
      beside + finding_lines(job.path, outcome.findings) + folder_line(job.path, outcome.message),
      outcome.compiled};
}

folder_trust trust_for(const folder_job& job) {
  return job.folder.is_open() ? trust_of(job.folder, job.walked) : folder_trust();
}

// A check prints every path escaped, as its other lines do.
std::string gophermap_note_line(const std::string& path) {
  return shown(path) + ": " + gophermap_without_menu_note + "\n";
}

job_report checked(const folder_job& job, const check_outcome& outcome, bool quiet) {
  if (!outcome.menu_read && served_from_its_gophermap(job)) {
    return {quiet ? "" : gophermap_note_line(job.path), true};
  }
  return {outcome.lines, outcome.passed};
}

std::vector<file_finding> checked_beside(const folder_job& job, const folder_trust& trust) {
  return job.folder.is_open() ? findings_beside(job, trust) : std::vector<file_finding>();
}

job_report check_job(const folder_job& job, const site_request& request) {
  const folder_trust trust = trust_for(job);
  return checked(
      job, check_folder(job.folder, job.path, trust, request.check, checked_beside(job, trust)),
      request.quiet);
}

job_report preview_job(const folder_job& job, const site_request& request) {
  if (!job.folder.is_open()) {
    return {folder_line(job.path, menu_not_opened_message), false};
  }
  preview_settings settings;
  settings.warnings = !request.quiet;
  settings.explain_failure = true;
  settings.check = request.check;
  settings.diff = request.preview == preview_kind::diff;
  settings.shown_path = job.path;
  const preview_outcome outcome =
      preview_folder(job.folder, trust_of(job.folder, job.walked), settings);
  const std::string lines =
      outcome.passed && request.quiet
          ? ""
          : finding_lines(job.path, outcome.warnings) + folder_line(job.path, outcome.message);
  return {lines + outcome.diff, outcome.passed};
}

std::string counted_links(unsigned long long followed, unsigned long long not_followed) {
  return std::to_string(followed) + (followed == 1 ? " link" : " links") + " followed, " +
         std::to_string(not_followed) + " not followed\n";
}

// A check shows every path escaped, as its other lines do; elsewhere only
// control bytes are.
std::string shown_folder(const site_request& request, const std::string& path) {
  return request.action == site_action::check ? shown(path) : with_controls_escaped(path);
}

std::string unreadable_line(const site_request& request, const std::string& path) {
  return shown_folder(request, path) + ": " + folder_not_opened_message + "\n";
}

// A folder named through a link its owner may not lead there is not the
// site's, whatever holds it: it is left alone, and said so.
std::string refused_line(const site_request& request, const std::string& path,
                         const std::string& refusal) {
  return shown_folder(request, path) + ": " + folder_not_opened_message + " (" + refusal +
         "; left alone)\n";
}

std::string refused_line(const site_request& request, const std::string& path,
                         const named_folder& named) {
  return refused_line(request, path, named.refusal());
}

named_folder open_named(const std::string& path) {
  return open_named_folder(path, running_user());
}

// Naming the menu file where its folder is meant is a newcomer's likeliest
// slip, and "Error opening menu file." would send them looking at a file
// that is there.
std::string not_a_folder_line(const site_request& request, const std::string& path) {
  return shown_folder(request, path) +
         ": not a folder (dirbake compiles the file named menu in each folder given)\n";
}

// Standard output holds the listing alone, byte for byte; the folder's
// lines go to standard error.
int print_listing(const site_request& request) {
  const std::string path = named_folders(request).front();
  named_folder named = open_named(path);
  std::string lines;
  bool passed = false;
  if (!named.refusal().empty()) {
    lines = refused_line(request, path, named);
  } else if (!named.folder.is_open()) {
    lines = folder_line(path, menu_not_opened_message);
  } else {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::fflush(stdout);
    file_sink standard_output(fileno(stdout));
    preview_settings settings;
    settings.warnings = !request.quiet;
    settings.explain_failure = true;
    settings.check = request.check;
    settings.shown_path = path;
    settings.listing = &standard_output;
    try {
      const preview_outcome outcome =
          preview_folder(named.folder, trust_of(named.folder, false), settings);
      passed = outcome.passed;
      if (!passed || !request.quiet) {
        lines = finding_lines(path, outcome.warnings) + folder_line(path, outcome.message);
      }
    } catch (const std::bad_alloc&) {
      lines = folder_line(path, out_of_memory_message);
    }
  }
  std::fputs(lines.c_str(), stderr);
  return passed ? 0 : 1;
}

std::string note_line(const std::string& shown_menu_path, const link_note& note) {
  return shown_menu_path + (note.line > 0 ? ":" + std::to_string(note.line) : "") +
         ": note: " + note.text + "\n";
}

// A folder's lines in a run that follows links, made as they are printed,
// when its path is put together for them: its findings and the notes of
// links not followed, in the order of their lines, and those that sum up
// what is not shown after them.
std::string checked_lines(const folder_path& shown_path_parts, const checked_folder& checked,
                          const std::vector<link_note>& notes) {
  const std::string shown_path = shown_path_parts.text();
  // Escaping leaves the separators as they are, and so may be done a name
  // at a time.
  const std::string shown_menu_path = joined_path(shown_path, menu_file_name);
  std::string lines;
  for (const file_finding& found : checked.beside) {
    lines += finding_line(joined_path(shown_path, found.file_name), found.found);
  }
  auto note = notes.begin();
  for (const finding& found : checked.findings) {
    for (; note != notes.end() && note->line > 0 && (found.line == 0 || note->line < found.line);
         ++note) {
      lines += note_line(shown_menu_path, *note);
    }
    lines += finding_line(shown_menu_path, found);
  }
  for (; note != notes.end(); ++note) {
    lines += note_line(shown_menu_path, *note);
  }
  return lines + shown_path + ": " + checked.summary + "\n";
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
  explicit site_run(const site_request& request);
  int run();

 private:
  bool open_root();
  std::optional<std::vector<account>> list_accounts() const;
  void add_users(const std::vector<account>& accounts);
  void add(named_folder named, const std::string& path, const account* user = nullptr);
  void add_named(folder_handle folder, const std::string& path);
  void add_tree(folder_handle top, const std::string& path, const account* user);
  bool in_users_folder(const folder_handle& top, const std::string& path, const account* user,
                       std::size_t& top_number);
  void add_gophermap_folder(const walked_folder& found);
  bool first_time(const folder_handle& folder, site_folders::visit found);
  bool needs_a_link(const folder_handle& folder, const file_facts& top) const;
  job_report check_with_links(const folder_job& job);
  void print_link_lines();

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
  std::size_t menus_found_ = 0;
  std::size_t gophermaps_found_ = 0;
  std::vector<std::string> readable_tops_;
  // Last, so that its threads are done before what they use goes.
  parallel_walk jobs_;
};

site_run::site_run(const site_request& request)
    : request_(request),
      links_(follows_links(request)
                 ? std::make_unique<site_links>(own_hosts(request.hosts, this_machine_name()),
                                                link_settings_for(request))
                 : nullptr),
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
  const folder_trust trust = trust_for(job);
  checked_folder checked =
      check_folder_findings(job.folder, trust, request_.check, checked_beside(job, trust), &links);
  if (checked.menu_read) {
    folders_.mark_menu_read(job.folder.facts());
    links_->count_menu(links.followed(), links.not_followed());
  }
  const bool passed = checked.passed;
  return {"", passed, [path = visit.path, checked = std::move(checked), notes = links.notes()] {
            return checked_lines(path, checked, notes);
          }};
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
  const bool follows = links_ != nullptr;
  std::vector<walked_place> places;
  walk_folders(
      std::move(top), path,
      [&](const walked_folder& found) {
        if (follows) {
          step_to(places, found, path);
        }
        if (found.kind == folder_kind::unreadable) {
          if (follows) {
            paths_.keep(places.back().path);
            jobs_.add_report({"", false, [place = places.back().path] {
                                return place.text() + ": " + folder_not_opened_message + "\n";
                              }});
          } else {
            jobs_.add_report({unreadable_line(request_, found.path), false});
          }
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
        if (follows) {
          visit.path = places.back().path;
          visit.reached_by_readers = places.back().reached_by_readers;
        }
        if (!first_time(found.folder, std::move(visit))) {
          return;
        }
        if (follows) {
          paths_.keep(places.back().path);
        }
        ++menus_found_;
        folder_handle folder =
            found.spare != nullptr ? std::move(*found.spare) : found.folder.duplicate();
        // A run that follows links names the folder only as it prints its
        // lines.
        folder_job job{std::move(folder), follows ? std::string() : found.path, true};
        job.signs = found.signs;
        if (follows && (request_.root.empty() || users_walk) &&
            places.back().selector_length <= longest_selector) {
          job.names_from_top.emplace();
          for (std::size_t index = 0; index < found.names.size(); ++index) {
            job.names_from_top->emplace_back(found.names[index]);
          }
        }
        jobs_.add(std::move(job));
      },
      follows);
}

// A server serves such a folder as it stands: it is not compiled, and is no
// failure, nor a folder whose menu is missing.
void site_run::add_gophermap_folder(const walked_folder& found) {
  if (!first_time(found.folder, {})) {
    return;
  }
  ++gophermaps_found_;
  if (!request_.quiet) {
    jobs_.add_report(
        {shown_folder(request_, found.path) + ": " + gophermap_without_menu_note + "\n", true});
  }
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
  print_link_lines();
  // Like grep, a run that finds nothing to do says so and fails; a site of
  // gophermaps alone is served as it stands.
  if (request_.recursive && menus_found_ == 0 && gophermaps_found_ == 0) {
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

job_work work_for(const site_request& request) {
  return [&request](const folder_job& job) {
    // Short of memory, the folder's files were let go on the way here as
    // after any failure, and the other folders are worked on all the same.
    try {
      if (request.preview != preview_kind::none) {
        return preview_job(job, request);
      }
      return request.action == site_action::check ? check_job(job, request)
                                                  : compile_job(job, request);
    } catch (const std::bad_alloc&) {
      return job_report{folder_line(job.path, out_of_memory_message), false};
    }
  };
}

// Each folder's lines go out at once, so that a log read as it grows, as a
// service's is, is never behind.
void print_report(const job_report& report) {
  const std::string made = report.lines_when_printed ? report.lines_when_printed() : "";
  if (!report.lines.empty() || !made.empty()) {
    std::fputs(report.lines.c_str(), stdout);
    std::fputs(made.c_str(), stdout);
    std::fflush(stdout);
  }
}

std::string refused_folder_line(const site_request& request, const std::string& path,
                                const std::string& refusal) {
  return refused_line(request, path, refusal);
}

void print_banner() {
  std::fputs(banner_text, stdout);
}

int run_site(const site_request& request) {
  if (request.preview == preview_kind::listing) {
    return print_listing(request);
  }
  if (request.action == site_action::compile && !request.quiet) {
    print_banner();
  }
  site_run run(request);
  return run.run();
}

}  // namespace dirbake
