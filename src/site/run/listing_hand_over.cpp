#include "site/run/listing_hand_over.h"

#include "compiler_run.h"
#include "io/background_source.h"
#include "io/file_streams.h"
#include "site/run/folder_lines.h"

namespace dirbake {

namespace {

constexpr const char* not_written_message = "Error writing the listing.";

}  // namespace

// A listing too long to hold is compiled once more; the menu must then be
// read from its start again.
bool hand_over(const bounded_holder& listing, const descriptor& menu, byte_sink& out,
               std::string& failure) {
  if (!listing.overflowed()) {
    const std::string& held = listing.held();
    if (out.write_bytes(held.data(), held.size()) && out.finish_writing()) {
      return true;
    }
    failure = not_written_message;
    return false;
  }
  if (!move_to(menu.number(), 0)) {
    failure =
        "Error reading menu file. (the listing is too long to hold, and the menu cannot "
        "be read again)";
    return false;
  }
  file_source menu_file(menu.number());
  background_source menu_source(menu_file);
  const run_outcome again = compile_menu(menu_source, out);
  if (again.result == run_result::compiled) {
    return true;
  }
  failure = again.result == run_result::write_error ? not_written_message : failure_message(again);
  return false;
}

}  // namespace dirbake
