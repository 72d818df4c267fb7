#include "site/trust/menu_file.h"

#include <cerrno>

#include "io/descent.h"
#include "site/trust/file_names.h"

namespace dirbake {

namespace {

opened_menu failed(int error) {
  opened_menu menu;
  menu.error = error;
  return menu;
}

// Some systems open a folder for reading and fail only at the first read;
// such a menu is one that cannot be opened.
opened_menu open_as_always(const folder_handle& folder) {
  opened_menu menu;
  menu.file = folder.open_file(menu_file_name, file_access::read, open_options());
  if (!menu.file.is_open()) {
    return failed(errno);
  }
  if (facts_of(menu.file).type == file_type::directory) {
    return failed(EISDIR);
  }
  return menu;
}

}  // namespace

bool is_menu(file_type entry, file_type target) {
  return entry != file_type::directory &&
         (entry != file_type::link || target != file_type::directory);
}

opened_menu open_menu(const folder_handle& folder, const folder_trust& trust) {
  if (!folder.is_open()) {
    return failed(folder.error());
  }
  if (trust.as_always()) {
    return open_as_always(folder);
  }
  const link_facts link = folder.look_at_entry(menu_file_name, trust.someone_elses());
  const file_facts& entry = link.link;
  const std::string path = link.target_text.empty() ? menu_file_name : link.target_text;
  const menu_verdict verdict = judge_menu(trust, entry, link.target);
  if (verdict.verdict == file_verdict::cannot_open) {
    return failed(verdict.error);
  }
  opened_menu menu;
  if (verdict.verdict == file_verdict::refuse) {
    menu.refusal = verdict.reason;
    return menu;
  }
  const bool through_link = entry.type == file_type::link;
  const file_facts& expected = through_link ? link.target : entry;
  if (trust.someone_elses()) {
    // Judged again on what was opened, which nothing is opened before.
    menu.file = open_judged_file(
        folder, path, file_access::read, through_link, [&](const file_facts& opened) {
          return opened.same_file_as(expected) &&
                 judge_menu(trust, through_link ? entry : opened, opened).verdict ==
                     file_verdict::use;
        });
  } else {
    open_options options;
    options.wait = false;
    options.follow_links = through_link;
    menu.file = folder.open_file(path, file_access::read, options, &expected);
  }
  if (!menu.file.is_open()) {
    return failed(errno);
  }
  return menu;
}

}  // namespace dirbake
