// The selector of an item mapped to a path below the site's top folder.
#include "site/links/link_target.h"

#include <algorithm>

namespace dirbake {

namespace {

char lower_case(char letter) {
  return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
}

std::string lower_cased(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), lower_case);
  return lowered;
}

// The types whose selector names a file a server sends as it stands.
constexpr std::string_view file_types = "045679gIsdhpP;cMrX<:";

// A user's own folder, which servers map to a folder in that user's home.
bool names_a_users_folder(const std::vector<std::string>& names) {
  return !names.empty() && names.front().front() == '~';
}

#if defined(_WIN32)
// There a name holding a separator or a drive's colon would be read as a
// path of its own.
bool is_plain_name(std::string_view name) {
  return name.find_first_of("\\:") == std::string_view::npos;
}
#else
bool is_plain_name(std::string_view) {
  return true;
}
#endif

}  // namespace

own_hosts::own_hosts(const std::vector<std::string>& given, std::string_view machine_name) {
  add("localhost");
  add("127.0.0.1");
  add("::1");
  add(machine_name);
  add(machine_name.substr(0, machine_name.find('.')));
  for (const std::string& name : given) {
    add(name);
  }
}

void own_hosts::add(std::string_view name) {
  if (!name.empty()) {
    names_.push_back(lower_cased(name));
  }
}

// Asked for every item of every menu, so nothing is allocated.
bool own_hosts::includes(std::string_view host) const {
  return std::any_of(names_.begin(), names_.end(), [host](const std::string& name) {
    return name.size() == host.size() &&
           std::equal(name.begin(), name.end(), host.begin(),
                      [](char own, char given) { return own == lower_case(given); });
  });
}

std::optional<wanted_entry> entry_wanted_by(std::string_view type) {
  if (type.empty()) {
    return std::nullopt;
  }
  if (type[0] == '1') {
    return wanted_entry::menu;
  }
  if (file_types.find(type[0]) != std::string_view::npos) {
    return wanted_entry::file;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> names_below_the_top(std::string_view selector) {
  std::vector<std::string> names;
  while (!selector.empty()) {
    const std::size_t end = std::min(selector.find('/'), selector.size());
    const std::string_view name = selector.substr(0, end);
    selector.remove_prefix(end == selector.size() ? end : end + 1);
    if (name == "..") {
      if (names.empty()) {
        return std::nullopt;
      }
      names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.emplace_back(name);
    }
  }
  return names;
}

std::string path_of(const std::vector<std::string>& names, std::size_t count) {
  if (count == 0) {
    return "/";
  }
  std::size_t length = 0;
  for (std::size_t index = 0; index < count; ++index) {
    length += 1 + names[index].size();
  }
  std::string path;
  path.reserve(length);
  for (std::size_t index = 0; index < count; ++index) {
    path += '/';
    path += names[index];
  }
  return path;
}

link_target target_of(const written_item& item, const own_hosts& hosts) {
  link_target target;
  const std::optional<wanted_entry> wanted = entry_wanted_by(item.type);
  const bool is_path = item.selector.empty() || item.selector.front() == '/';
  if (!wanted || !is_path || !hosts.includes(item.host)) {
    return target;
  }
  std::optional<std::vector<std::string>> names = names_below_the_top(item.selector);
  if (!names) {
    target.route = link_route::leaves_the_top;
    return target;
  }
  if (names_a_users_folder(*names) || !std::all_of(names->begin(), names->end(), is_plain_name)) {
    return target;
  }
  target.route = link_route::followed;
  target.wanted = *wanted;
  target.names = std::move(*names);
  return target;
}

}  // namespace dirbake
