// An account is looked up only where the rules need the owner's group.
#include "site/trust/trust_lookup.h"

namespace dirbake {

folder_trust trust_of(const folder_handle& folder, bool walked) {
  const file_facts& facts = folder.facts();
  const long owners_group = needs_owners_group(facts) || facts.owner != running_user()
                                ? primary_group_of(facts.owner)
                                : -1;
  return judge_folder(facts, running_user(), owners_group, walked);
}

}  // namespace dirbake
