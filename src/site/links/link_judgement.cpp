// What a link's target is judged to be, and what its finding says: the
// texts of the link check, made only from what the link itself says.
#include "site/links/link_judgement.h"

#include <cerrno>
#include <cstring>

#include "check/shown_text.h"
#include "site/links/link_findings.h"
#include "site/links/reader_access.h"
#include "site/links/users_link_texts.h"

namespace dirbake {

namespace {
std::string links_to(const written_item& item) {
  return "the item " + quoted(item.display_string) + " links to " + quoted(item.selector);
}

std::string has_type(const written_item& item) {
  return "the item " + quoted(item.display_string) + " has type " + quoted(item.type);
}

// A file that servers send as a menu: gophernicus reads "gophermap" and
// any name ending in ".gophermap" as one.
bool is_served_as_a_menu(const std::vector<std::string>& names) {
  constexpr std::string_view suffix = ".gophermap";
  if (names.empty()) {
    return false;
  }
  const std::string& name = names.back();
  return name == "gophermap" ||
         (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
}

// The same for a path that is not there as for one a reader may not be
// served, so that nothing tells the one from the other; the near name is
// one a reader is served.
std::string not_served_text(const written_item& item, const looked_up_path& path) {
  const std::string hint = path.near.empty() ? "; correct the path, or let others read it"
                                             : "; did you mean " + quoted(path.near) + "?";
  return links_to(item) + ", which a reader cannot be served" + hint;
}

constexpr unsigned others_read = 04;
constexpr unsigned others_enter = 01;

// For the owner of what refuses a reader: which permission others lack.
std::string closed_reason(const looked_up_path& path) {
  if (path.refusal == reader_refusal::folder_closed) {
    return path.where == "/"
               ? "others may not enter the top of the site; chmod o+x it"
               : "others may not enter " + quoted(path.where) + ", a folder of yours; chmod o+x it";
  }
  const bool may_read = (path.mode & others_read) != 0;
  if (path.type != file_type::directory || (!may_read && (path.mode & others_enter) != 0)) {
    return "others may not read it; chmod o+r it";
  }
  return may_read ? "others may not enter it; chmod o+x it"
                  : "others may not read or enter it; chmod o+rx it";
}

std::string closed_text(const written_item& item, const looked_up_path& path) {
  return links_to(item) + ", which a reader cannot be served: " + closed_reason(path);
}

std::string not_looked_up_text(const written_item& item, const looked_up_path& path) {
  const std::string hint = path.error == EACCES
                               ? "; run the check as a user who may read the whole site"
                               : "; look at what is there";
  return links_to(item) + ", which the check cannot follow past " + quoted(path.where) + " (" +
         std::strerror(path.error) + ")" + hint;
}

// What stands there instead of what the type needs, or null where it is
// what the type needs.
const char* wrong_entry(const link_target& target, file_type type) {
  if (type == file_type::other) {
    return "neither a file nor a folder";
  }
  if (target.wanted == wanted_entry::file) {
    return type == file_type::directory ? "a folder" : nullptr;
  }
  return type == file_type::regular && !is_served_as_a_menu(target.names) ? "a file" : nullptr;
}

std::string wrong_entry_text(const written_item& item, const link_target& target, file_type type,
                             const char* what_is_there) {
  const bool wants_file = target.wanted == wanted_entry::file;
  const char* needs = wants_file ? "a file" : "a folder or a gophermap";
  const char* hint = type == file_type::other ? (wants_file ? "link to a file" : "link to a folder")
                     : wants_file             ? "make it type 1"
                                              : "make it type 0, or link to a folder";
  return has_type(item) + ", which needs " + needs + ", but " + quoted(item.selector) + " is " +
         what_is_there + "; " + hint;
}

}  // namespace

std::string leaves_text(const written_item& item, const std::string& way) {
  return links_to(item) + ", which leaves the top of the site through " + way +
         "; link to a path within the site";
}

// Where the path does not lead to an entry.
void report_failure(const written_item& item, const looked_up_path& path, finding_list& findings) {
  switch (path.outcome) {
    case lookup_outcome::not_served:
      if (path.refusal != reader_refusal::missing && may_be_told_why(path.owner, running_user())) {
        findings.add(link_closed_to_others, severity::error, item.line,
                     [&] { return closed_text(item, path); });
      } else {
        findings.add(link_not_served, severity::error, item.line,
                     [&] { return not_served_text(item, path); });
      }
      return;
    case lookup_outcome::not_a_folder:
      findings.add(link_not_served, severity::error, item.line, [&] {
        return links_to(item) + ", but " + quoted(path.where) +
               " is not a folder; correct the path";
      });
      return;
    case lookup_outcome::leaves_the_top:
      findings.add(link_leaves_the_top, severity::warning, item.line,
                   [&] { return leaves_text(item, "the symbolic link " + quoted(path.where)); });
      return;
    case lookup_outcome::not_looked_up:
      findings.add(link_not_looked_up, severity::warning, item.line,
                   [&] { return not_looked_up_text(item, path); });
      return;
    case lookup_outcome::found:
      return;
  }
}

void judge_entry(const written_item& item, const link_target& target, const looked_up_path& path,
                 finding_list& findings) {
  if (const char* what_is_there = wrong_entry(target, path.type)) {
    findings.add(link_to_wrong_entry, severity::error, item.line,
                 [&] { return wrong_entry_text(item, target, path.type, what_is_there); });
  }
}

std::string unfollowed_reason(const written_item& item, unfollowed_link why) {
  switch (why) {
    case unfollowed_link::type_with_no_target:
      return item.type.empty() ? "it has no type"
                               : "its type " + quoted(item.type) + " names no file";
    case unfollowed_link::url:
      return "its selector is a URL";
    case unfollowed_link::another_host:
      return item.host.empty() ? "it has no host"
                               : "its host " + quoted(item.host) +
                                     " is not one of this site's names (--host adds one)";
    case unfollowed_link::not_a_path:
      return "its selector does not start with \"/\"";
    case unfollowed_link::users_folder:
      return "its selector names a user's folder (--user-folders or --users follows it)";
    case unfollowed_link::name_not_plain:
      return "a name in its selector holds a separator of this system";
    case unfollowed_link::none:
      break;
  }
  return "";
}

// A user's folder serves only what is the user's and what others may read.
void judge_users_entry(const written_item& item, const link_target& target,
                       const looked_up_path& path, const users_place& users,
                       finding_list& findings) {
  const bool reached =
      path.outcome == lookup_outcome::found ||
      (path.outcome == lookup_outcome::not_served && path.refusal != reader_refusal::missing);
  if (reached && path.owner != users.owner) {
    findings.add(link_closed_to_others, severity::error, item.line, [&] {
      return not_the_users_text(item,
                                path.outcome == lookup_outcome::found
                                    ? users.shown(path_of(target.names, target.names.size()))
                                    : path.where,
                                users);
    });
    return;
  }
  if (path.outcome == lookup_outcome::found) {
    judge_entry(item, target, path, findings);
    return;
  }
  if (path.outcome == lookup_outcome::not_served && path.refusal != reader_refusal::missing) {
    // The server says so to any reader.
    findings.add(link_closed_to_others, severity::error, item.line,
                 [&] { return closed_in_users_folder_text(item, path, users); });
    return;
  }
  report_failure(item, path, findings);
}

// Local hosts matter wherever a client connects, but not where the host of
// the line is not read at all.
bool host_is_read(const written_item& item) {
  return !(item.type.size() >= 1 && (item.type[0] == 'i' || item.type[0] == '3')) &&
         item.selector.rfind("URL:", 0) != 0;
}

}  // namespace dirbake
