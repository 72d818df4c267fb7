// Which items of a menu lead to a file of this very site, and to which one:
// the selector read as a Gopher server maps it, a path below the site's top
// folder. Decided on the item's text alone; no file is looked at here.
#ifndef DIRBAKE_SITE_LINKS_LINK_TARGET_H
#define DIRBAKE_SITE_LINKS_LINK_TARGET_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/item_listener.h"

namespace dirbake {

// The host names that mean this machine: localhost, 127.0.0.1, ::1, the
// machine's own name with and without its domain, and the names given.
// Host names are compared without regard to case, as DNS compares them.
class own_hosts {
 public:
  own_hosts(const std::vector<std::string>& given, std::string_view machine_name);
  bool includes(std::string_view host) const;

 private:
  void add(std::string_view name);

  std::vector<std::string> names_;
};

// What an item's type needs to find at the end of its selector.
enum class wanted_entry : unsigned char {
  // A folder, or a file that a server serves as a menu.
  menu,
  // A regular file.
  file,
};

// The entry an item's type needs, or none for a type whose selector names
// no file: information text, errors, telnet sessions, CSO phone books,
// redundant servers, and types no client knows. Clients read only the first
// character of a type.
std::optional<wanted_entry> entry_wanted_by(std::string_view type);

enum class link_route : unsigned char {
  // A path below the top, to be looked up.
  followed,
  // A path below a user's own folder, /~USER/...: looked up there where
  // the check knows how the server maps users' folders, and otherwise not
  // followed, for the reason users_folder.
  into_a_users_folder,
  // Another host's, a URL, a user's folder, a selector that is no path, or
  // an item that needs no file.
  not_followed,
  // Its ".." climbs above the top.
  leaves_the_top,
};

// Why a link is not followed, where it is not. Ports are not compared: a
// link to any port of this machine is followed.
enum class unfollowed_link : unsigned char {
  // It is followed, or it leaves the top.
  none,
  // Its type names no file: information text, an error, a session, a
  // phone book, a type no client knows, or no type at all.
  type_with_no_target,
  // Its selector starts with "URL:", which a client hands to a program of
  // its own.
  url,
  // Its host is not this machine by any of the names known.
  another_host,
  // Its selector does not start with "/".
  not_a_path,
  // Its selector starts with "/~", a user's folder, and the check is not
  // told how the server maps those; target_of leaves it to its caller.
  users_folder,
  // A name of it would be read by this system as a path of its own.
  name_not_plain,
};

struct link_target {
  link_route route = link_route::not_followed;
  // With into_a_users_folder: the USER of /~USER/, and `names` the path
  // below that user's folder.
  std::string user;
  // With `not_followed`: why.
  unfollowed_link unfollowed = unfollowed_link::none;
  wanted_entry wanted = wanted_entry::file;
  // The folders and the entry below the top that the path names, with "."
  // and empty names dropped and each ".." taking away the name before it,
  // as servers read a path; none for the top itself.
  std::vector<std::string> names;
};

// Where the item's link leads, if it is one of this site's.
link_target target_of(const written_item& item, const own_hosts& hosts);

// The host cannot be reached from another machine: "localhost" or a name
// below it, a loopback address, or a name without a dot, which only this
// machine's own network knows.
bool is_a_local_host(std::string_view host);

// The names of a selector that begins with "/", with "." and ".." read as
// a server reads them; none where ".." climbs above the top.
std::optional<std::vector<std::string>> names_below_the_top(std::string_view selector);

// The path from the top that `names` make, as a selector: "/" for none.
std::string path_of(const std::vector<std::string>& names, std::size_t count);

}  // namespace dirbake

#endif  // DIRBAKE_SITE_LINKS_LINK_TARGET_H
