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
  if (!wanted) {
    target.unfollowed = unfollowed_link::type_with_no_target;
    return target;
  }
  if (item.selector.rfind("URL:", 0) == 0) {
    target.unfollowed = unfollowed_link::url;
    return target;
  }
  if (!hosts.includes(item.host)) {
    target.unfollowed = unfollowed_link::another_host;
    return target;
  }
  if (!is_path) {
    target.unfollowed = unfollowed_link::not_a_path;
    return target;
  }
  std::optional<std::vector<std::string>> names = names_below_the_top(item.selector);
  if (!names) {
    target.route = link_route::leaves_the_top;
    return target;
  }
  const bool into_a_users_folder = names_a_users_folder(*names);
  if (into_a_users_folder) {
    target.user = names->front().substr(1);
    names->erase(names->begin());
  }
  if (!std::all_of(names->begin(), names->end(), is_plain_name)) {
    target.unfollowed = unfollowed_link::name_not_plain;
    return target;
  }
  target.route = into_a_users_folder ? link_route::into_a_users_folder : link_route::followed;
  target.wanted = *wanted;
  target.names = std::move(*names);
  return target;
}

namespace {

bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char letter) { return letter >= '0' && letter <= '9'; });
}

// 127.0.0.0/8, written as four numbers.
bool is_ipv4_loopback(std::string_view host) {
  std::size_t parts = 0;
  std::string_view rest = host;
  std::string_view first;
  while (true) {
    const std::size_t dot = rest.find('.');
    const std::string_view part = rest.substr(0, dot);
    if (!is_digits(part) || part.size() > 3) {
      return false;
    }
    if (parts++ == 0) {
      first = part;
    }
    if (dot == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(dot + 1);
  }
  return parts == 4 && first == "127";
}

// ::1, with its zeros written out or not, in brackets or not.
bool is_ipv6_loopback(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.size() < 3 || host.back() != '1' || host.find(':') == std::string_view::npos) {
    return false;
  }
  host.remove_suffix(1);
  while (!host.empty() && host.back() == '0') {
    host.remove_suffix(1);
  }
  return !host.empty() && host.back() == ':' &&
         std::all_of(host.begin(), host.end(),
                     [](char letter) { return letter == '0' || letter == ':'; });
}

bool ends_with(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

}  // namespace

bool is_a_local_host(std::string_view host) {
  // A name that ends in a dot is the same name, written as DNS writes it.
  const std::string name =
      lower_cased(ends_with(host, ".") ? host.substr(0, host.size() - 1) : host);
  if (name.empty()) {
    return false;
  }
  if (name == "localhost" || ends_with(name, ".localhost") || is_ipv4_loopback(name) ||
      is_ipv6_loopback(name)) {
    return true;
  }
  // An address of IPv6, written with colons, is no name at all.
  return name.find('.') == std::string::npos && name.find(':') == std::string::npos;
}

}  // namespace dirbake
