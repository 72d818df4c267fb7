#include "site/trust/trust_rules.h"

#include <cerrno>

#include "site/trust/file_names.h"

namespace dirbake {

namespace {

// Permission bits by number: the rules are the same on every system.
constexpr unsigned group_may_write = 0020;
constexpr unsigned others_may_write = 0002;
constexpr unsigned others_may_read = 0004;
constexpr unsigned set_group_id = 02000;
// A cache given to another owner keeps none of the bits that would run it as
// someone.
constexpr unsigned given_away_mask = 01777;

bool is_link(const file_facts& entry) {
  return entry.type == file_type::link;
}

// The file a name stands for: the name itself, or what its link leads to.
const file_facts& file_named(const file_facts& entry, const file_facts& target) {
  return is_link(entry) ? target : entry;
}

menu_verdict menu_refused(std::string reason) {
  return {file_verdict::refuse, 0, std::move(reason)};
}

menu_verdict menu_missing(int error) {
  return {file_verdict::cannot_open, error, ""};
}

cache_plan cache_refused(std::string reason) {
  cache_plan plan;
  plan.way = cache_way::refuse;
  plan.reason = std::move(reason);
  return plan;
}

cache_plan cache_plan_of(cache_way way) {
  cache_plan plan;
  plan.way = way;
  return plan;
}

// A link in someone else's folder is followed only where the link and what
// it leads to are the folder owner's own; what the link leads to must be
// there.
std::string link_refusal(const char* name, const folder_trust& trust, const file_facts& link,
                         const file_facts& target) {
  const std::string subject = std::string(name) + " is a link";
  if (link.owner != trust.owner) {
    return subject + " of another owner than its folder's";
  }
  if (target.exists() && target.type != file_type::directory && target.owner != trust.owner) {
    return subject + " to a file of another owner";
  }
  return "";
}

cache_plan plan_in_own_folder(const folder_trust& trust, unsigned runner, const file_facts& entry,
                              const file_facts& target) {
  if (entry.type == file_type::regular && entry.links == 1 && entry.owner == runner) {
    cache_plan plan = cache_plan_of(cache_way::replace);
    plan.in_place_when_no_new_file = true;
    return plan;
  }
  const file_facts& file = file_named(entry, target);
  if (trust.walked && file.type == file_type::other) {
    return cache_refused(is_link(entry) ? "cache is a link to something that is not a regular file"
                                        : "cache is not a regular file");
  }
  // As it always was: through a link, into a hard-linked file or another
  // user's, the file is written where it is.
  return cache_plan_of(cache_way::in_place);
}

cache_plan plan_through_link(const folder_trust& trust, const file_facts& link,
                             const file_facts& target) {
  const std::string refusal = link_refusal(cache_file_name, trust, link, target);
  if (!refusal.empty()) {
    return cache_refused(refusal);
  }
  if (!target.exists()) {
    return cache_refused("cache is a link to nothing");
  }
  if (target.type == file_type::directory) {
    return cache_plan_of(cache_way::cannot_open);
  }
  if (target.type != file_type::regular) {
    return cache_refused("cache is a link to something that is not a regular file");
  }
  if (target.links != 1) {
    return cache_refused("cache is a link to a file with further hard links");
  }
  cache_plan plan = cache_plan_of(cache_way::in_place);
  plan.through_link_text = true;
  return plan;
}

cache_plan plan_in_someone_elses_folder(const folder_trust& trust, const file_facts& entry,
                                        const file_facts& target) {
  if (is_link(entry)) {
    return plan_through_link(trust, entry, target);
  }
  if (entry.type != file_type::regular) {
    return cache_refused("cache is not a regular file");
  }
  if (entry.links != 1) {
    return cache_refused("cache has further hard links");
  }
  // A file of another owner is replaced, never written: renaming over it
  // leaves its bytes as they are.
  cache_plan plan = cache_plan_of(cache_way::replace);
  plan.in_place_when_no_new_file = entry.owner == trust.owner;
  return plan;
}

}  // namespace

bool needs_owners_group(const file_facts& folder) {
  return (folder.mode & group_may_write) != 0;
}

folder_trust judge_folder(const file_facts& folder, unsigned runner, long owners_group,
                          bool walked) {
  folder_trust trust;
  trust.walked = walked;
  trust.owner = folder.owner;
  const bool group_of_others =
      (folder.mode & group_may_write) != 0 &&
      (owners_group < 0 || static_cast<long long>(folder.group) != owners_group);
  const bool others_may_change_it = (folder.mode & others_may_write) != 0 || group_of_others;
  trust.standing = folder.owner != runner || others_may_change_it ? folder_standing::someone_elses
                                                                  : folder_standing::own;
  // A new file in a folder that hands down its group takes that group, as
  // the owner's own would.
  const bool hands_down_group = (folder.mode & set_group_id) != 0 || owners_group < 0;
  trust.owners_group = hands_down_group ? folder.group : static_cast<unsigned>(owners_group);
  return trust;
}

menu_verdict judge_menu(const folder_trust& trust, const file_facts& entry,
                        const file_facts& target) {
  return judge_read_file(trust, "menu", entry, target);
}

menu_verdict judge_read_file(const folder_trust& trust, const std::string& name,
                             const file_facts& entry, const file_facts& target) {
  if (!entry.exists()) {
    return menu_missing(entry.error);
  }
  if (is_link(entry) && trust.someone_elses()) {
    const std::string refusal = link_refusal(name.c_str(), trust, entry, target);
    if (!refusal.empty()) {
      return menu_refused(refusal);
    }
  }
  const file_facts& file = file_named(entry, target);
  if (!file.exists()) {
    return menu_missing(file.error);
  }
  if (file.type == file_type::directory) {
    return menu_missing(EISDIR);
  }
  if (file.type != file_type::regular && !trust.as_always()) {
    return menu_refused(name + (is_link(entry)
                                    ? " is a link to something that is not a regular file"
                                    : " is not a regular file"));
  }
  // A file another user put there: read only if its owner could read it.
  if (trust.someone_elses() && file.owner != trust.owner && (file.mode & others_may_read) == 0) {
    return menu_refused(name + " is a file of another owner that the folder's owner may not read");
  }
  return {};
}

cache_plan plan_cache(const folder_trust& trust, unsigned runner, const file_facts& entry,
                      const file_facts& target) {
  if (!entry.exists()) {
    if (entry.error != ENOENT) {
      return cache_plan_of(cache_way::cannot_open);
    }
    cache_plan plan = cache_plan_of(cache_way::make_new);
    plan.in_place_when_no_new_file = !trust.someone_elses();
    return plan;
  }
  if (entry.type == file_type::directory) {
    return cache_plan_of(cache_way::cannot_open);
  }
  return trust.someone_elses() ? plan_in_someone_elses_folder(trust, entry, target)
                               : plan_in_own_folder(trust, runner, entry, target);
}

cache_attributes new_cache_attributes(const folder_trust& trust, const file_facts* old,
                                      unsigned creation_mode) {
  cache_attributes attributes;
  attributes.mode = old != nullptr ? old->mode : creation_mode;
  if (!trust.someone_elses()) {
    // The group a folder gave the old cache is kept where this user may
    // give it.
    attributes.group = old != nullptr ? static_cast<long>(old->group) : -1;
    return attributes;
  }
  attributes.mode &= given_away_mask;
  attributes.owner = trust.owner;
  const bool owners_own = old != nullptr && old->owner == trust.owner;
  attributes.group = owners_own ? static_cast<long>(old->group) : trust.owners_group;
  return attributes;
}

bool kept_cache_needs_owner(const folder_trust& trust, const file_facts& cache) {
  return trust.someone_elses() && cache.owner != trust.owner;
}

}  // namespace dirbake
