#include "site/run/site_run.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "check/shown_text.h"
#include "io/descent.h"
#include "io/path_text.h"
#include "io/this_machine.h"
#include "messages.h"
#include "site/links/link_follower.h"
#include "site/run/folder_check.h"
#include "site/run/folder_run.h"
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

// Warnings in the form compilers print them, with the path as given.
std::string warning_lines(const std::string& path, const std::vector<finding>& warnings) {
  const std::string menu_path = with_controls_escaped(joined_path(path, menu_file_name));
  std::string lines;
  for (const finding& found : warnings) {
    lines += finding_line(menu_path, found);
  }
  return lines;
}

// A folder to work on, named or found by a walk, whose handle it does not
// own.
struct folder_at {
  const folder_handle& folder;
  const std::string& path;
  bool walked = false;
  bool silent_if_unchanged = false;
  const listed_files* files = nullptr;
};

folder_at folder_of(const folder_job& job) {
  return {job.folder, job.path, job.walked, job.silent_if_unchanged,
          job.files ? &*job.files : nullptr};
}

// With `lock_first`, as for a folder put off before, the lock is taken
// before anything is looked at.
job_report compile_job(const folder_at& job, const site_request& request, bool lock_first = false) {
  if (!job.folder.is_open()) {
    return {folder_line(job.path, menu_not_opened_message), false};
  }
  compile_settings settings;
  settings.on_failure = failure_rule::last_good_cache;
  settings.explain = true;
  settings.warnings = !request.quiet;
  settings.check = request.check;
  settings.lock_first = lock_first;
  const folder_outcome outcome =
      compile_folder(job.folder, trust_of(job.folder, job.walked), settings, job.files);
  if (outcome.held_by_another_run) {
    job_report put_off;
    put_off.passed = false;
    put_off.put_off = true;
    return put_off;
  }
  if (outcome.compiled && (request.quiet || (outcome.unchanged && job.silent_if_unchanged))) {
    return {"", true};
  }
  return {warning_lines(job.path, outcome.warnings) + folder_line(job.path, outcome.message),
          outcome.compiled};
}

folder_trust trust_for(const folder_at& job) {
  return job.folder.is_open() ? trust_of(job.folder, job.walked) : folder_trust();
}

job_report check_job(const folder_at& job, const site_request& request) {
  const check_outcome outcome = check_folder(job.folder, job.path, trust_for(job), request.check);
  return {outcome.lines, outcome.passed};
}

// Short of memory, the folder's files were let go on the way here as
// after any failure, and the other folders are worked on all the same.
template <typename work>
job_report or_out_of_memory(const std::string& path, const work& working) {
  try {
    return working();
  } catch (const std::bad_alloc&) {
    return job_report{folder_line(path, out_of_memory_message), false};
  }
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
                         const named_folder& named) {
  return shown_folder(request, path) + ": " + folder_not_opened_message + " (" + named.refusal() +
         "; left alone)\n";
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

using clock = std::chrono::steady_clock;

// Between two tries of the folders put off.
constexpr auto pause_between_tries = std::chrono::milliseconds(100);

class site_run {
 public:
  site_run(const site_request& request, std::vector<put_off_job>* put_off);
  int run();

 private:
  bool open_root();
  void add_named(const std::string& path);
  void add_tree(const std::string& path);
  bool first_time(const folder_handle& folder, site_folders::visit found);
  bool needs_a_link(const folder_handle& folder, const file_facts& top) const;
  std::optional<job_report> visit_walked(const walked_folder& found, const visit_place& place,
                                         std::size_t top, const file_facts& top_facts);
  job_report check_with_links(const folder_at& job, std::size_t top, const walked_names* names);
  void print(const job_report& report);
  void print_link_lines();
  bool try_put_off_again();
  std::optional<job_report> try_again(put_off_job& put_off) const;

  const site_request& request_;
  site_folders folders_;
  // Only while the links of the site are followed.
  std::unique_ptr<site_links> links_;
  file_facts root_;
  std::atomic<bool> menu_found_{false};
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
                 ? std::make_unique<site_links>(own_hosts(request.hosts, this_machine_name()))
                 : nullptr),
      put_off_(put_off),
      jobs_(request.jobs, work_for(request), [this](const job_report& report) { print(report); }) {}

// The links a check followed are counted as its report is printed, so that
// a visit taken over by another counts none.
void site_run::print(const job_report& report) {
  if (links_ && report.menu_read) {
    links_->count_menu(report.links_followed, report.links_not_followed);
  }
  print_report(report);
}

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

// Below a root the walk did not start from, the menu's place is not known.
job_report site_run::check_with_links(const folder_at& job, std::size_t top,
                                      const walked_names* names) {
  const bool from_its_walk = request_.root.empty();
  menu_place place;
  if (from_its_walk) {
    place.folder = &job.folder;
    for (std::size_t index = 0; names != nullptr && index < names->size(); ++index) {
      place.names.emplace_back((*names)[index]);
    }
  }
  menu_links links(*links_, from_its_walk ? top : 0, std::move(place));
  const check_outcome outcome =
      check_folder(job.folder, job.path, trust_for(job), request_.check, &links);
  job_report report{outcome.lines, outcome.passed};
  if (outcome.menu_read) {
    folders_.mark_menu_read(job.folder.facts());
    report.menu_read = true;
    report.links_followed = links.followed();
    report.links_not_followed = links.not_followed();
  }
  return report;
}

// Done on whichever thread walks there.
std::optional<job_report> site_run::visit_walked(const walked_folder& found,
                                                 const visit_place& place, std::size_t top,
                                                 const file_facts& top_facts) {
  if (found.kind == folder_kind::unreadable) {
    return job_report{unreadable_line(request_, found.path), false};
  }
  if (found.kind != folder_kind::with_menu) {
    return std::nullopt;
  }
  site_folders::visit visit;
  visit.top = top;
  visit.needs_a_link = needs_a_link(found.folder, top_facts);
  if (visit.needs_a_link) {
    visit.path = found.path;
  }
  const site_folders::claim claim = folders_.claim_visit(found.folder.facts(), place, visit);
  if (!claim.work) {
    return std::nullopt;
  }
  menu_found_.store(true, std::memory_order_relaxed);
  const folder_at job{found.folder, found.path, true, false, &found.files};
  job_report report = or_out_of_memory(found.path, [&] {
    if (links_) {
      return check_with_links(job, top, &found.names);
    }
    return request_.action == site_action::check ? check_job(job, request_)
                                                 : compile_job(job, request_);
  });
  folders_.done(found.folder.facts());
  report.claim = claim.holder;
  report.visit = claim.visit;
  return report;
}

void site_run::add_named(const std::string& path) {
  named_folder named = open_named(path);
  if (!named.refusal().empty()) {
    jobs_.add_report({refused_line(request_, path, named), false});
    return;
  }
  if (named.error == ENOTDIR) {
    jobs_.add_report({not_a_folder_line(request_, path), false});
    return;
  }
  folder_handle folder = std::move(named.folder);
  if (folder.is_open() && !first_time(folder, {})) {
    return;
  }
  jobs_.add({std::move(folder), path, false});
}

void site_run::add_tree(const std::string& path) {
  named_folder named = open_named(path);
  if (!named.refusal().empty()) {
    jobs_.add_report({refused_line(request_, path, named), false});
    return;
  }
  if (named.error == ENOTDIR) {
    jobs_.add_report({not_a_folder_line(request_, path), false});
    return;
  }
  folder_handle top = std::move(named.folder);
  file_facts top_facts;
  std::size_t top_number = 0;
  if (top.is_open()) {
    readable_tops_.push_back(path);
    top_facts = top.facts();
    if (links_ && request_.root.empty()) {
      top_number = links_->add_top(top, path);
    }
  }
  walks_.emplace_back(
      [this, top_number, top_facts](const walked_folder& found, const visit_place& place) {
        return visit_walked(found, place, top_number, top_facts);
      });
  jobs_.add_tree(std::move(top), path, walks_.back());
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
  for (const std::string& path : folders_.unlinked()) {
    std::printf("%s: warning: no menu links to this folder\n", shown(path).c_str());
  }
  std::printf("%s", counted_links(links_->followed(), links_->not_followed()).c_str());
}

// The folder as it was put off, opened again by its path and checked to be
// that folder; none where another run holds it still.
std::optional<job_report> site_run::try_again(put_off_job& put_off) const {
  named_folder named = open_named_folder(put_off.job.path, running_user(), &put_off.folder);
  if (!named.folder.is_open()) {
    return job_report{folder_line(put_off.job.path, menu_not_opened_message), false};
  }
  put_off.job.folder = std::move(named.folder);
  job_report report = or_out_of_memory(
      put_off.job.path, [&] { return compile_job(folder_of(put_off.job), request_, true); });
  put_off.job.folder = folder_handle();
  if (report.put_off) {
    return std::nullopt;
  }
  return report;
}

// The folders another run held are tried again once every other folder is
// done, each without waiting, with short pauses between the tries, for at
// most the lock wait in all: however many are held, the run waits once,
// and no other folder's line waits for them. Each prints its line once it
// is compiled; those still held at the end are skipped.
bool site_run::try_put_off_again() {
  std::vector<put_off_job> put_off = jobs_.take_put_off();
  if (put_off.empty()) {
    return true;
  }
  if (put_off_ != nullptr) {
    *put_off_ = std::move(put_off);
    return true;
  }
  bool all_passed = true;
  const auto note = [&all_passed](const job_report& report) {
    all_passed &= report.passed;
    print_report(report);
  };
  const clock::time_point deadline = clock::now() + request_.lock_wait;
  std::vector<bool> settled(put_off.size(), false);
  std::size_t left = put_off.size();
  for (;;) {
    for (std::size_t index = 0; index < put_off.size(); ++index) {
      if (settled[index]) {
        continue;
      }
      if (const std::optional<job_report> report = try_again(put_off[index])) {
        note(*report);
        settled[index] = true;
        --left;
      }
    }
    const clock::time_point now = clock::now();
    if (left == 0 || now >= deadline) {
      break;
    }
    std::this_thread::sleep_for(std::min<clock::duration>(pause_between_tries, deadline - now));
  }
  for (std::size_t index = 0; index < put_off.size(); ++index) {
    if (!settled[index]) {
      note({folder_line(put_off[index].job.path, held_folder_message), false});
    }
  }
  return all_passed;
}

int site_run::run() {
  if (!open_root()) {
    return 1;
  }
  std::vector<std::string> folders = request_.folders;
  if (folders.empty()) {
    folders.push_back(".");
  }
  for (const std::string& path : folders) {
    if (request_.recursive) {
      add_tree(path);
    } else {
      add_named(path);
    }
  }
  bool all_passed = jobs_.finish();
  all_passed &= try_put_off_again();
  print_link_lines();
  // Like grep, a run that finds nothing to do says so and fails.
  if (request_.recursive && !menu_found_.load()) {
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

job_work work_for(const site_request& request) {
  return [&request](const folder_job& job) {
    return or_out_of_memory(job.path, [&] {
      return request.action == site_action::check ? check_job(folder_of(job), request)
                                                  : compile_job(folder_of(job), request);
    });
  };
}

// Each folder's lines go out at once, so that a log read as it grows, as a
// service's is, is never behind.
void print_report(const job_report& report) {
  if (!report.lines.empty()) {
    std::fputs(report.lines.c_str(), stdout);
    std::fflush(stdout);
  }
}

void print_banner() {
  std::fputs(banner_text, stdout);
}

int run_site(const site_request& request, std::vector<put_off_job>* put_off) {
  if (request.action == site_action::compile && !request.quiet) {
    print_banner();
  }
  site_run run(request, put_off);
  return run.run();
}

}  // namespace dirbake
