// The others bits read as an unprivileged server reads them.
#include "site/links/reader_access.h"

namespace dirbake {

namespace {

// These are the others digit of an octal mode, so reading and entering together ask for 05.
constexpr unsigned others_read = 04;
constexpr unsigned others_enter = 01;

// Every wanted bit must be set, not just one: mode 0751 masked with 05 leaves 01, so listing is
// refused while entering is allowed.
bool others_have(const file_facts& entry, unsigned wanted) {
  return !others_have_permission_bits || (entry.mode & wanted) == wanted;
}

}  // namespace

bool others_may_enter(const file_facts& folder) {
  return others_have(folder, others_enter);
}

bool others_may_list(const file_facts& folder) {
  return others_have(folder, others_read | others_enter);
}

bool served_to_others(const file_facts& entry) {
  return entry.type == file_type::directory ? others_may_list(entry)
                                            : others_have(entry, others_read);
}

// Runner 0 is ruled out before owners are compared, so root gets false even for its own entries.
bool may_be_told_why(unsigned owner, unsigned runner) {
  return others_have_permission_bits && runner != 0 && owner == runner;
}

}  // namespace dirbake
