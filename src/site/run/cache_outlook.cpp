#include "site/run/cache_outlook.h"

#include <cerrno>
#include <utility>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "io/descent.h"
#include "site/trust/file_names.h"

namespace dirbake {

namespace {

constexpr const char* cache_name = cache_file_name;

// Whether this user may write the file, or for ".", make a file in the
// folder: the write would tell, and a preview may not try it. Where the
// system cannot be asked, the write is taken to work.
bool may_write(const folder_handle& folder, const std::string& name) {
#if defined(_WIN32)
  (void)folder;
  (void)name;
  return true;
#else
  const int at = folder.system_descriptor();
  const int wanted = name == "." ? W_OK | X_OK : W_OK;
  return at < 0 || faccessat(at, name.c_str(), wanted, AT_EACCESS) == 0;
#endif
}

// As a run opens the files it compares with: in someone else's folder
// judged on what was opened, in one's own checked to be what was looked at.
descriptor open_for_reading(const folder_handle& folder, const folder_trust& trust,
                            const std::string& path, bool follow_links,
                            const file_facts& expected) {
  if (trust.someone_elses()) {
    return open_judged_file(
        folder, path, file_access::read, follow_links, [&](const file_facts& opened) {
          return opened.same_file_as(expected) && opened.owner == expected.owner &&
                 opened.links == expected.links;
        });
  }
  open_options options;
  options.follow_links = follow_links;
  options.wait = false;
  return folder.open_file(path, file_access::read, options, &expected);
}

void take_old(cache_outlook& outlook, descriptor old) {
  outlook.state = old.is_open() ? old_cache::readable : old_cache::unreadable;
  outlook.old = std::move(old);
}

void look_at_replaced(const folder_handle& folder, const folder_trust& trust,
                      const cache_plan& plan, cache_outlook& outlook) {
  descriptor old = open_for_reading(folder, trust, cache_name, false, outlook.entry);
  if (!old.is_open() && errno == file_changed_error) {
    outlook.cannot_open = true;
    return;
  }
  take_old(outlook, std::move(old));
  const bool cache_writable = may_write(folder, cache_name);
  // In one's own folder a cache this user may not write stays as it is.
  if (!trust.someone_elses() && !cache_writable) {
    outlook.cannot_open = true;
    return;
  }
  const bool in_place_instead =
      (!trust.someone_elses() || plan.in_place_when_no_new_file) && cache_writable;
  outlook.cannot_take_new_bytes = !may_write(folder, ".") && !in_place_instead;
  outlook.gets_owner = kept_cache_needs_owner(trust, outlook.entry);
}

void look_at_in_place(const folder_handle& folder, const folder_trust& trust,
                      const cache_plan& plan, const link_facts& link, cache_outlook& outlook) {
  if (plan.through_link_text) {
    if (!may_write(folder, link.target_text)) {
      outlook.cannot_open = true;
      return;
    }
    take_old(outlook, open_for_reading(folder, trust, link.target_text, true, link.target));
    return;
  }
  const file_facts& file = link.link.type == file_type::link ? link.target : link.link;
  if (!file.exists()) {
    // A link to nothing: a run named here makes the file it leads to; one
    // that walked here opens only what is there.
    outlook.cannot_open = !trust.as_always();
    return;
  }
  if (!may_write(folder, cache_name)) {
    outlook.cannot_open = true;
    return;
  }
  if (file.type != file_type::regular) {
    outlook.state = old_cache::not_regular;
    return;
  }
  open_options reading;
  reading.wait = false;
  take_old(outlook, folder.open_file(cache_name, file_access::read, reading, &file));
}

}  // namespace

cache_outlook look_at_cache(const folder_handle& folder, const folder_trust& trust) {
  cache_outlook outlook;
  const link_facts link = folder.look_at_entry(cache_name, trust.someone_elses());
  outlook.entry = link.link;
  const cache_plan plan = plan_cache(trust, running_user(), link.link, link.target);
  switch (plan.way) {
    case cache_way::cannot_open:
      outlook.cannot_open = true;
      break;
    case cache_way::refuse:
      outlook.cannot_open = true;
      outlook.refusal = plan.reason;
      break;
    case cache_way::make_new:
      outlook.cannot_open = !may_write(folder, ".");
      break;
    case cache_way::replace:
      look_at_replaced(folder, trust, plan, outlook);
      break;
    case cache_way::in_place:
      look_at_in_place(folder, trust, plan, link, outlook);
      break;
  }
  return outlook;
}

}  // namespace dirbake
