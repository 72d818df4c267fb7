// One folder's preview: its menu compiled as a run would compile it, with
// nothing written, renamed or deleted, and what the run would do to the
// cache told as the trust rules plan it, shown as a diff, or the new
// listing handed over whole.
#ifndef DIRBAKE_SITE_RUN_FOLDER_PREVIEW_H
#define DIRBAKE_SITE_RUN_FOLDER_PREVIEW_H

#include <cstddef>
#include <string>
#include <vector>

#include "check/finding.h"
#include "check/menu_check.h"
#include "io/byte_sink.h"
#include "io/folder_handle.h"
#include "site/trust/trust_rules.h"

namespace dirbake {

enum class preview_kind : unsigned char {
  // A run that writes.
  none,
  // Each folder's line says what a run would do.
  lines,
  // And each cache that would change is shown as a unified diff.
  diff,
  // One folder's new listing goes to standard output.
  listing,
};

// The listings are compared from a few lines before the first line that
// differs to their ends, each held in memory up to these bounds; past them
// a preview says where they part, but not how much.
constexpr std::size_t most_compared_bytes = std::size_t{4} << 20;
constexpr std::size_t most_compared_lines = 100'000;
// A listing to hand over is held until its menu has compiled, so that a
// failed compile hands over nothing; a longer one is compiled a second time
// to be handed over.
constexpr std::size_t most_listing_held = std::size_t{16} << 20;

struct preview_settings {
  // Watch the compile with the checker, and keep what it warns of.
  bool warnings = false;
  // Keep the checker's finding for the line a failed compile stops at.
  bool explain_failure = false;
  check_settings check;
  bool diff = false;
  // The folder's path as its lines show it, for the diff's headers.
  std::string shown_path;
  // Where the new listing goes, once the menu is known to compile.
  byte_sink* listing = nullptr;
};

struct preview_outcome {
  // A run would compile the menu into its cache.
  bool passed = false;
  // What the folder's line says after its path, ending the line.
  std::string message;
  std::vector<finding> warnings;
  // Asked for: the cache's difference, as diff -u shows it.
  std::string diff;
};

// Holds the folder's lock meanwhile, as a run does, so that the cache is
// not looked at while another run writes it.
preview_outcome preview_folder(const folder_handle& folder, const folder_trust& trust,
                               const preview_settings& settings);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_RUN_FOLDER_PREVIEW_H
