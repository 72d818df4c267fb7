// What a run does with one folder, compiled, checked or previewed, and the
// lines it prints of it, with the folder's path shown as the run shows
// paths.
#ifndef DIRBAKE_SITE_RUN_FOLDER_JOBS_H
#define DIRBAKE_SITE_RUN_FOLDER_JOBS_H

#include <new>
#include <string>
#include <vector>

#include "check/finding.h"
#include "io/descent.h"
#include "io/folder_handle.h"
#include "messages.h"
#include "site/run/gophermap_setup.h"
#include "site/run/parallel_walk.h"
#include "site/run/site_request.h"
#include "site/trust/file_names.h"
#include "site/trust/trust_rules.h"

namespace dirbake {

// A folder to work on, named or found by a walk, whose handle it does not
// own, so that a walk works on the folder it stands in.
struct folder_at {
  const folder_handle& folder;
  const std::string& path;
  bool walked = false;
  bool silent_if_unchanged = false;
  // What a walk's listing said of the folder's files, where one listed it.
  const listed_files* files = nullptr;
  const gophermap_signs* signs = nullptr;
};

folder_at folder_of(const folder_job& job);

std::string folder_line(const std::string& path, std::string message);
// Findings in the form compilers print them, with the path as given.
std::string finding_lines(const std::string& path, const std::vector<finding>& findings);
// A check shows every path escaped, as its other lines do; elsewhere only
// control bytes are.
std::string shown_folder(const site_request& request, const std::string& path);
std::string unreadable_line(const site_request& request, const std::string& path);
// A folder named through a link its owner may not lead there is not the
// site's, whatever holds it: it is left alone, and said so.
std::string refused_line(const site_request& request, const std::string& path,
                         const std::string& refusal);
std::string refused_line(const site_request& request, const std::string& path,
                         const named_folder& named);
// Naming the menu file where its folder is meant is a newcomer's likeliest
// slip, and "Error opening menu file." would send them looking at a file
// that is there.
std::string not_a_folder_line(const site_request& request, const std::string& path);

named_folder open_named(const std::string& path);

folder_trust trust_for(const folder_at& job);
// The findings about the folder's gophermap and cache, beside its menu's.
std::vector<file_finding> checked_beside(const folder_at& job, const folder_trust& trust);

// With `lock_first`, as for a folder put off before, the lock is taken
// before anything is looked at. A folder another run holds comes back as a
// report that is put off.
job_report compile_job(const folder_at& job, const site_request& request, bool lock_first = false);
job_report check_job(const folder_at& job, const site_request& request);
job_report preview_job(const folder_at& job, const site_request& request);

// Short of memory, the folder's files were let go on the way here as after
// any failure, and the other folders are worked on all the same.
template <typename work>
job_report or_out_of_memory(const std::string& path, const work& working) {
  try {
    return working();
  } catch (const std::bad_alloc&) {
    return job_report{folder_line(path, out_of_memory_message), false};
  }
}

// What a run does to a folder, as `request` asks: previewed, compiled with
// its warnings unless quiet, or checked.
job_report folder_work(const folder_at& job, const site_request& request);
// The same for a job; `request` must outlive what is returned.
job_work work_for(const site_request& request);
// Prints a folder's lines at once.
void print_report(const job_report& report);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_FOLDER_JOBS_H
