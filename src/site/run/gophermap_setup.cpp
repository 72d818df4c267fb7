#include "site/run/gophermap_setup.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "io/descent.h"
#include "io/file_streams.h"
#include "site/trust/file_names.h"
#include "site/trust/menu_file.h"

namespace dirbake {

namespace {

// The last name of a link's text, which is all that a server's map and a
// cache are told apart by where the link leads out of the folder.
std::string_view last_name(std::string_view text) {
  const std::size_t slash = text.find_last_of('/');
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

bool names_in_this_folder(std::string_view text, std::string_view name) {
  return text == name ||
         (text.size() == name.size() + 2 && text.substr(0, 2) == "./" && text.substr(2) == name);
}

// `ln -s cache gophermap`, or a map that is the cache some other way, such
// as a further hard link, which a compile writes in place. A link to a
// cache not yet compiled is told by its text.
bool is_the_cache(const folder_handle& folder, const link_facts& gophermap) {
  const bool link = gophermap.link.type == file_type::link;
  if (link && names_in_this_folder(gophermap.target_text, cache_file_name)) {
    return true;
  }
  const file_facts& map = link ? gophermap.target : gophermap.link;
  return map.same_file_as(folder.look_through(cache_file_name));
}

// Enough for any map written by hand; one longer is read no further.
constexpr std::size_t map_bytes_read = 64 * 1024;

bool holds_a_line_taking_in_the_cache(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (line.size() > 1 && line[0] == '=' &&
        names_in_this_folder(line.substr(1), cache_file_name)) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// A map that takes the compiled menu in, as gophernicus's line "=cache"
// does, serves it as a link would. It is read as the trust rules let a menu
// be read: only a regular file, and in someone else's folder only one of
// the folder's owner, reached through no link of another owner.
bool takes_in_the_cache(const folder_handle& folder, const folder_trust& trust,
                        const link_facts& map) {
  const bool through_link = map.link.type == file_type::link;
  const file_facts& file = through_link ? map.target : map.link;
  const bool owners = file.owner == trust.owner && (!through_link || map.link.owner == trust.owner);
  if (file.type != file_type::regular || (trust.someone_elses() && !owners)) {
    return false;
  }
  const descriptor opened =
      open_judged_file(folder, through_link ? map.target_text : gophermap_file_name,
                       file_access::read, through_link, [&](const file_facts& found) {
                         // Where no one else may swap it, the file opened is the one looked at.
                         return !trust.someone_elses() || found.same_file_as(file);
                       });
  if (!opened.is_open()) {
    return false;
  }
  std::string text(map_bytes_read, '\0');
  const long long count = read_at(opened.number(), text.data(), text.size(), 0);
  text.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  return holds_a_line_taking_in_the_cache(text);
}

// Into the folder's own gophermap, or into one of another folder.
bool leads_to_a_gophermap(const folder_handle& folder, const link_facts& cache) {
  if (cache.target.type != file_type::regular) {
    return false;
  }
  return last_name(cache.target_text) == gophermap_file_name ||
         cache.target.same_file_as(folder.look_through(gophermap_file_name));
}

// As a compile would write the cache: only a link it writes through writes
// over the map; one the trust rules refuse is left alone, and said so.
bool written_through(const folder_trust& trust, const link_facts& cache) {
  return plan_cache(trust, running_user(), cache.link, cache.target).way == cache_way::in_place;
}

finding warning(std::string text) {
  finding found;
  found.level = severity::warning;
  found.text = std::move(text);
  return found;
}

}  // namespace

bool counts_as_gophermap(const folder_handle& folder, const std::string& name, file_type type) {
  return is_menu(type, type == file_type::link ? folder.look_through(name).type : type);
}

gophermap_signs look_for_gophermap_signs(const folder_handle& folder) {
  gophermap_signs signs;
  const file_type gophermap = folder.look(gophermap_file_name).type;
  signs.gophermap =
      gophermap != file_type::absent && counts_as_gophermap(folder, gophermap_file_name, gophermap);
  signs.cache_is_link = folder.look(cache_file_name).type == file_type::link;
  return signs;
}

bool holds_gophermap_and_no_menu(const folder_handle& folder) {
  const file_type menu = folder.look(menu_file_name).type;
  const bool holds_menu =
      menu != file_type::absent &&
      is_menu(menu, menu == file_type::link ? folder.look_through(menu_file_name).type : menu);
  return !holds_menu && look_for_gophermap_signs(folder).gophermap;
}

std::vector<file_finding> gophermap_findings(const folder_handle& folder, const folder_trust& trust,
                                             const gophermap_signs& signs) {
  std::vector<file_finding> findings;
  bool into_the_map = false;
  bool written_over = false;
  if (signs.cache_is_link) {
    const link_facts cache = folder.look_at_link(cache_file_name);
    into_the_map = leads_to_a_gophermap(folder, cache);
    written_over = into_the_map && written_through(trust, cache);
    if (written_over) {
      findings.push_back({cache_file_name,
                          warning("the cache is a link to a gophermap, so each compile writes "
                                  "the compiled menu over that map; remove the link (rm cache)")});
    }
  }
  // A map that a compile writes over is the cache's finding; one that the
  // cache leads into but no compile writes is a map of its own.
  if (!signs.gophermap || written_over) {
    return findings;
  }
  const link_facts map = folder.look_at_link(gophermap_file_name);
  if (into_the_map || (!is_the_cache(folder, map) && !takes_in_the_cache(folder, trust, map))) {
    findings.push_back(
        {gophermap_file_name,
         warning("the gophermap is no link to the cache and does not take it in with a line "
                 "\"=cache\", so a server reads one of them only: the gophermap, or with "
                 "gophernicus -g cache the compiled menu; make the gophermap a link to the cache "
                 "(ln -sf cache gophermap), add \"=cache\" where the compiled menu belongs, or "
                 "remove one of them")});
  }
  return findings;
}

}  // namespace dirbake
