#include "site/trust/menu_file.h"

#include <cerrno>
#include <utility>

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
  const file_facts opened = facts_of(menu.file);
  if (opened.type == file_type::directory) {
    return failed(EISDIR);
  }
  menu.size = opened.type == file_type::regular ? opened.size : -1;
  return menu;
}

// A menu the listing showed regular is opened at once, without following a
// link, and judged on what was opened: in someone else's folder as a place
// first, which sets nothing off. False, with nothing opened, where it is no
// regular file by now, for the menu to be looked at as any other.
bool open_listed(const folder_handle& folder, const folder_trust& trust, opened_menu& menu) {
  if (trust.someone_elses()) {
    file_place placed = place_of(folder, menu_file_name, false);
    if (placed.facts.type != file_type::regular) {
      return false;
    }
    const menu_verdict verdict = judge_menu(trust, placed.facts, placed.facts);
    if (verdict.verdict == file_verdict::refuse) {
      menu.refusal = verdict.reason;
      return true;
    }
    menu.size = placed.facts.size;
    menu.file = open_placed(folder, menu_file_name, placed, file_access::read, false);
    menu.error = menu.file.is_open() ? 0 : errno;
    return true;
  }
  open_options options;
  options.wait = false;
  options.follow_links = false;
  file_facts opened;
  descriptor file = folder.open_file(menu_file_name, file_access::read, options, nullptr, &opened);
  if (!file.is_open() || opened.type != file_type::regular) {
    return false;
  }
  menu.file = std::move(file);
  menu.size = opened.size;
  return true;
}

}  // namespace

bool is_menu(file_type entry, file_type target) {
  return entry != file_type::directory &&
         (entry != file_type::link || target != file_type::directory);
}

opened_menu open_menu(const folder_handle& folder, const folder_trust& trust,
                      const listed_files* listed) {
  if (!folder.is_open()) {
    return failed(folder.error());
  }
  if (trust.as_always()) {
    return open_as_always(folder);
  }
  if (listed != nullptr && listed->menu == file_type::regular) {
    opened_menu menu;
    if (open_listed(folder, trust, menu)) {
      return menu;
    }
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
  menu.size = expected.type == file_type::regular ? expected.size : -1;
  return menu;
}

}  // namespace dirbake
