/*
 * Turns one folder and a request into a job_report, which holds the text to print and whether the
 * folder passed. A job enters through work_for, is viewed as a folder_at by folder_of, and goes
 * from folder_work to a preview, a check or a compile. Each of those works under the folder's
 * trust rules and puts its findings ahead of the folder's own line. Nothing is printed on the way:
 * only print_report writes to standard output.
 */
#include "site/run/folder_jobs.h"

#include <cstdio>

#include "check/shown_text.h"
#include "io/path_text.h"
#include "site/run/folder_check.h"
#include "site/run/folder_preview.h"
#include "site/run/folder_run.h"
#include "site/trust/trust_lookup.h"

namespace dirbake {

namespace {

// A folder no walk listed, named or watched, whose menu could not be opened
// may be one that a server serves from its own gophermap.
bool served_from_its_gophermap(const folder_at& job) {
  // The walk's signs are tested first, so a folder that has them is not looked into again here.
  return job.signs == nullptr && holds_gophermap_and_no_menu(job.folder);
}

// Left out of a quiet run, which prints only what failed.
std::vector<file_finding> findings_beside(const folder_at& job, const folder_trust& trust) {
  // Signs a walk already took are used as they are; only a folder without them is looked into now.
  const gophermap_signs signs =
      job.signs != nullptr ? *job.signs : look_for_gophermap_signs(job.folder);
  return gophermap_findings(job.folder, trust, signs);
}

std::string file_finding_lines(const std::string& path, const std::vector<file_finding>& found) {
  std::string lines;
  for (const file_finding& each : found) {
    // Joined first and escaped after, so control bytes in the folder's path and in the file's name
    // are both caught.
    lines += finding_line(with_controls_escaped(joined_path(path, each.file_name)), each.found);
  }
  return lines;
}

// A check prints every path escaped, as its other lines do.
std::string gophermap_note_line(const std::string& path) {
  return shown(path) + ": " + gophermap_without_menu_note + "\n";
}

// An unread menu is no failure where the folder has only a gophermap: the note then replaces all
// of the outcome's lines, and a quiet run gets none.
job_report checked(const folder_at& job, const check_outcome& outcome, bool quiet) {
  if (!outcome.menu_read && served_from_its_gophermap(job)) {
    return {quiet ? "" : gophermap_note_line(job.path), true};
  }
  return {outcome.lines, outcome.passed};
}

}  // namespace

folder_at folder_of(const folder_job& job) {
  // The result borrows the job's handle and path by reference and points into its optional listing
  // and signs, null where they are empty, so the job must outlive it.
  return {job.folder,
          job.path,
          job.walked,
          job.silent_if_unchanged,
          job.files ? &*job.files : nullptr,
          job.signs ? &*job.signs : nullptr};
}

std::string folder_line(const std::string& path, std::string message) {
  // Messages come with or without a line break, as a fatal error has one and the others none, so
  // one is added only where it is missing. Emptiness is tested first because back() may not be
  // called on an empty string.
  if (message.empty() || message.back() != '\n') {
    message += '\n';
  }
  return with_controls_escaped(path) + ": " + message;
}

std::string finding_lines(const std::string& path, const std::vector<finding>& findings) {
  const std::string menu_path = with_controls_escaped(joined_path(path, menu_file_name));
  std::string lines;
  for (const finding& found : findings) {
    lines += finding_line(menu_path, found);
  }
  return lines;
}

std::string shown_folder(const site_request& request, const std::string& path) {
  return request.action == site_action::check ? shown(path) : with_controls_escaped(path);
}

std::string unreadable_line(const site_request& request, const std::string& path) {
  return shown_folder(request, path) + ": " + folder_not_opened_message + "\n";
}

std::string refused_line(const site_request& request, const std::string& path,
                         const std::string& refusal) {
  // With the refusal "not yours" the line ends in " (not yours; left alone)" and a line break.
  return shown_folder(request, path) + ": " + folder_not_opened_message + " (" + refusal +
         "; left alone)\n";
}

std::string refused_line(const site_request& request, const std::string& path,
                         const named_folder& named) {
  return refused_line(request, path, named.refusal());
}

std::string not_a_folder_line(const site_request& request, const std::string& path) {
  return shown_folder(request, path) +
         ": not a folder (dirbake compiles the file named menu in each folder given)\n";
}

named_folder open_named(const std::string& path) {
  return open_named_folder(path, running_user());
}

folder_trust trust_for(const folder_at& job) {
  // A folder that did not open gets default rules here and no findings in checked_beside, so
  // check_job needs no early return and check_folder still makes the report.
  return job.folder.is_open() ? trust_of(job.folder, job.walked) : folder_trust();
}

std::vector<file_finding> checked_beside(const folder_at& job, const folder_trust& trust) {
  return job.folder.is_open() ? findings_beside(job, trust) : std::vector<file_finding>();
}

job_report compile_job(const folder_at& job, const site_request& request, bool lock_first) {
  const bool quiet = request.quiet;
  // Must come before trust_of and compile_folder, which are given the open handle.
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
  settings.lock_first = lock_first;
  const folder_trust trust = trust_of(job.folder, job.walked);
  const folder_outcome outcome = compile_folder(job.folder, trust, settings, job.files);
  // Asked before the other outcomes, since a folder another run holds has nothing to tell yet. Its
  // report has no lines, and `put_off` is what tells it from a failed folder, as `passed` is false
  // for both.
  if (outcome.held_by_another_run) {
    job_report put_off;
    put_off.passed = false;
    put_off.put_off = true;
    return put_off;
  }
  if (outcome.menu_not_opened && served_from_its_gophermap(job)) {
    return {quiet ? "" : folder_line(job.path, gophermap_without_menu_note), true};
  }
  job_report report;
  // Set before the early return below, so that a folder that prints nothing still reports that its
  // cache was written.
  report.cache_written = outcome.compiled && !outcome.unchanged;
  // A compiled folder is silent in a quiet run, or when it is unchanged and the job asks for
  // silence then. A failed one goes on to its lines in either case.
  if (outcome.compiled && (quiet || (outcome.unchanged && job.silent_if_unchanged))) {
    return report;
  }
  // Looked for only once something will be printed, so silent folders are spared the work.
  const std::string beside = quiet ? "" : file_finding_lines(job.path, findings_beside(job, trust));
  report.lines =
      beside + finding_lines(job.path, outcome.findings) + folder_line(job.path, outcome.message);
  report.passed = outcome.compiled;
  return report;
}

job_report check_job(const folder_at& job, const site_request& request) {
  const folder_trust trust = trust_for(job);
  return checked(
      job, check_folder(job.folder, job.path, trust, request.check, checked_beside(job, trust)),
      request.quiet);
}

job_report preview_job(const folder_at& job, const site_request& request) {
  if (!job.folder.is_open()) {
    return {folder_line(job.path, menu_not_opened_message), false};
  }
  preview_settings settings;
  settings.warnings = !request.quiet;
  settings.explain_failure = true;
  settings.check = request.check;
  // No listing sink is set in these settings, so the new listing itself is not handed over from
  // here; what comes back is the folder's lines and its diff.
  settings.diff = request.preview == preview_kind::diff;
  settings.shown_path = job.path;
  const preview_outcome outcome =
      preview_folder(job.folder, trust_of(job.folder, job.walked), settings);
  // Quiet drops the lines of a folder that passed, but not its diff, which is added below either
  // way. folder_line ends its text in a line break, so the diff starts on a line of its own.
  const std::string lines =
      outcome.passed && request.quiet
          ? ""
          : finding_lines(job.path, outcome.warnings) + folder_line(job.path, outcome.message);
  return {lines + outcome.diff, outcome.passed};
}

job_report folder_work(const folder_at& job, const site_request& request) {
  return or_out_of_memory(job.path, [&] {
    // A preview is asked about before the action, so a request with both a preview and a check is
    // previewed.
    if (request.preview != preview_kind::none) {
      return preview_job(job, request);
    }
    return request.action == site_action::check ? check_job(job, request)
                                                : compile_job(job, request);
  });
}

job_work work_for(const site_request& request) {
  return [&request](const folder_job& job) { return folder_work(folder_of(job), request); };
}

// Each folder's lines go out at once, so that a log read as it grows, as a
// service's is, is never behind.
void print_report(const job_report& report) {
  // Text put off until printing is made here, once, and follows the lines already made. Where both
  // are empty, nothing is written or flushed.
  const std::string made = report.lines_when_printed ? report.lines_when_printed() : "";
  if (!report.lines.empty() || !made.empty()) {
    std::fputs(report.lines.c_str(), stdout);
    std::fputs(made.c_str(), stdout);
    std::fflush(stdout);
  }
}

}  // namespace dirbake
