/*
 * Compiles or checks the menus of the folders a request names, or of the trees below them, and
 * turns the results into an exit status. run_site builds a site_run, which opens or walks each
 * path, drops open folders it has already seen and hands the rest to jobs_. The function from
 * work_for turns a job into a report through compile_job or check_job, and print_report writes the
 * report out. What finish returns decides the status, except that a recursive run that found no
 * menu fails in any case.
 */
#include "site/site_run.h"

#include <cstdio>
#include <set>
#include <utility>

#include "check/shown_text.h"
#include "site/folder_check.h"
#include "site/folder_run.h"
#include "site/folder_walk.h"
#include "site/menu_file.h"
#include "site/parallel_walk.h"

namespace dirbake {

namespace {

// The message may come with or without its line feed; the empty test goes first, as back() needs a
// character.
std::string folder_line(const std::string& path, std::string message) {
  if (message.empty() || message.back() != '\n') {
    message += '\n';
  }
  return with_controls_escaped(path) + ": " + message;
}

// Warnings in the form compilers print them, with the path as given.
std::string warning_lines(const std::string& path, const std::vector<finding>& warnings) {
  const std::string menu_path = with_controls_escaped(joined_path(path, "menu"));
  std::string lines;
  for (const finding& found : warnings) {
    lines += menu_path;
    if (found.line > 0) {
      lines += ":" + std::to_string(found.line);
    }
    lines += ": warning: " + found.text + "\n";
  }
  return lines;
}

job_report compile_job(const folder_job& job, bool quiet) {
  if (!job.folder.is_open()) {
    return {folder_line(job.path, "Error opening menu file."), false};
  }
  compile_settings settings;
  settings.on_failure = failure_rule::last_good_cache;
  settings.explain = true;
  settings.warnings = !quiet;
  const folder_outcome outcome =
      compile_folder(job.folder, trust_of(job.folder, job.walked), settings);
  // A quiet success has no text but still counts as passed; a quiet failure goes on to give its
  // message.
  if (outcome.compiled && quiet) {
    return {"", true};
  }
  return {warning_lines(job.path, outcome.warnings) + folder_line(job.path, outcome.message),
          outcome.compiled};
}

job_report check_job(const folder_job& job) {
  // A folder that did not open is still handed to check_folder, but with a default trust, since
  // trust_of is asked only about an open one.
  const check_outcome outcome =
      check_folder(job.folder, job.path,
                   job.folder.is_open() ? trust_of(job.folder, job.walked) : folder_trust());
  return {outcome.lines, outcome.passed};
}

// A check shows every path escaped, as its other lines do.
std::string unreadable_line(const site_request& request, const std::string& path) {
  const std::string shown_path =
      request.action == site_action::check ? shown(path) : with_controls_escaped(path);
  return shown_path + ": Error opening folder.\n";
}

class site_run {
 public:
  explicit site_run(const site_request& request);
  int run();

 private:
  void add_named(const std::string& path);
  void add_tree(const std::string& path);
  bool first_time(const folder_handle& folder);

  const site_request& request_;
  parallel_walk jobs_;
  std::set<std::pair<unsigned long long, unsigned long long>> seen_;
  std::size_t menus_found_ = 0;
  std::vector<std::string> readable_tops_;
};

site_run::site_run(const site_request& request)
    : request_(request), jobs_(request.jobs, work_for(request), print_report) {}

// Each folder once per run, however often it is named or reached.
bool site_run::first_time(const folder_handle& folder) {
  const file_facts& facts = folder.facts();
  // Device and inode identify the folder itself, so two different paths to it count as one.
  return seen_.emplace(facts.device, facts.inode).second;
}

void site_run::add_named(const std::string& path) {
  folder_handle folder = folder_handle::open_named(path);
  // A folder that did not open is not looked up among those seen: it goes on to its job, where
  // compile_job reports the error, once for each time it is named.
  if (folder.is_open() && !first_time(folder)) {
    return;
  }
  jobs_.add({std::move(folder), path, false});
}

void site_run::add_tree(const std::string& path) {
  folder_handle top = folder_handle::open_named(path);
  // Asked before the move below hands top to the walk. Only tops that opened can later be listed
  // as having no menu.
  if (top.is_open()) {
    readable_tops_.push_back(path);
  }
  walk_folders(std::move(top), path, [this](const walked_folder& found) {
    if (found.kind == folder_kind::unreadable) {
      jobs_.add_report({unreadable_line(request_, found.path), false});
      return;
    }
    if (found.kind != folder_kind::with_menu) {
      return;
    }
    // Tested before the count, so menus_found_ holds distinct folders; a repeated one was counted
    // when first met.
    if (!first_time(found.folder)) {
      return;
    }
    ++menus_found_;
    // What the walk hands over is valid during the visit only, so the job needs a handle of its
    // own: the walk's where it can be spared, a duplicate otherwise.
    folder_handle folder =
        found.spare != nullptr ? std::move(*found.spare) : found.folder.duplicate();
    jobs_.add({std::move(folder), found.path, true});
  });
}

int site_run::run() {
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
  // Like grep, a run that finds nothing to do says so and fails.
  if (request_.recursive && menus_found_ == 0) {
    // The count spans the whole run: with two tops and a menu under just one of them, neither gets
    // this line.
    for (const std::string& path : readable_tops_) {
      const std::string shown_path =
          request_.action == site_action::check ? shown(path) : with_controls_escaped(path);
      std::printf("%s: No menu found.\n", shown_path.c_str());
    }
    all_passed = false;
  }
  return all_passed ? 0 : 1;
}

}  // namespace

job_work work_for(const site_request& request) {
  // The function keeps a reference to the request, which must therefore outlive every call of it.
  return [&request](const folder_job& job) {
    return request.action == site_action::check ? check_job(job) : compile_job(job, request.quiet);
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

std::string unreadable_folder_line(const site_request& request, const std::string& path) {
  return unreadable_line(request, path);
}

void print_banner() {
  std::printf("\nDIRBAKE - By the dirbake developers (dirbake-devel@example.org)\n");
}

int run_site(const site_request& request) {
  if (request.action == site_action::compile && !request.quiet) {
    print_banner();
  }
  site_run run(request);
  return run.run();
}

}  // namespace dirbake
