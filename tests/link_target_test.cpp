// Which items a check of the site follows, and where their selectors lead:
// the host names that mean this machine, the types that need a file, and
// the path a selector names below the top, read as servers read it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "io/this_machine.h"
#include "site/links/link_target.h"

namespace dirbake {
namespace {

using names = std::vector<std::string>;

TEST(own_hosts, are_this_machine_by_any_of_its_names_in_any_case) {
  const own_hosts hosts({"gopher.example.net", "Other.Example"}, "tower.lan.example");
  for (const char* host : {"localhost", "LOCALHOST", "127.0.0.1", "::1", "tower.lan.example",
                           "tower", "Tower", "gopher.example.net", "other.example"}) {
    EXPECT_TRUE(hosts.includes(host)) << host;
  }
  for (const char* host : {"", "lan.example", "tower.lan", "localhost.", "localhost ",
                           "gopher.floodgap.com", "127.0.0.2", "example.net"}) {
    EXPECT_FALSE(hosts.includes(host)) << host;
  }
}

TEST(own_hosts, without_a_machine_name_are_the_loopback_names_and_those_given) {
  // An empty machine name must add no entry. If it did, an item with an empty host would count as
  // this machine, and target_of would follow it.
  const own_hosts hosts({}, "");
  EXPECT_TRUE(hosts.includes("localhost"));
  EXPECT_FALSE(hosts.includes(""));
}

TEST(own_hosts, include_what_the_system_calls_this_machine) {
  // The name comes from the system the test runs on, so no fixed value can be expected. An empty
  // one stops the test here, because own_hosts includes no empty name and the next check would
  // fail without showing the cause.
  const std::string name = this_machine_name();
  ASSERT_FALSE(name.empty());
  EXPECT_TRUE(own_hosts({}, name).includes(name));
}

TEST(entry_wanted_by, a_menu_for_type_1_and_a_file_for_the_types_that_send_one) {
  EXPECT_EQ(entry_wanted_by("1"), wanted_entry::menu);
  for (const char* type : {"0", "4", "5", "6", "7", "9", "g", "I", "s", "d",
                           "h", "p", "P", ";", "c", "M", "r", "X", "<", ":"}) {
    EXPECT_EQ(entry_wanted_by(type), wanted_entry::file) << type;
  }
  // Clients read only the first character of a type.
  EXPECT_EQ(entry_wanted_by("1x"), wanted_entry::menu);
  EXPECT_EQ(entry_wanted_by("h7"), wanted_entry::file);
  // For these types the result is empty, which is why it is tested by its truth and not against an
  // enumerator. "i0" gives nothing although "0" alone wants a file, since the first character
  // decides.
  for (const char* type : {"", "i", "3", "8", "T", "2", "+", "Q", "/", "#", "i0"}) {
    EXPECT_FALSE(entry_wanted_by(type)) << type;
  }
}

struct path_case {
  const char* selector;
  // An empty list and no value are different answers: a list without names is the top folder
  // itself, while std::nullopt is a selector that climbs above it.
  std::optional<names> expected;
};

// The expected lists work like a stack: a name is added, ".." takes the last one away, and ".."
// with none left refuses the whole selector. "/a/b/../../c" goes from a b to a, to nothing, then
// to c; a third ".." finds nothing to take, and the c after it cannot mend that. Only the exact
// names "." and ".." are special, so "..." and "..x" stay.
TEST(names_below_the_top, drop_dots_and_empty_names_and_refuse_to_climb_out) {
  const path_case cases[] = {
      {"", names{}},
      {"/", names{}},
      {"//", names{}},
      {"/.", names{}},
      {"/software", names{"software"}},
      {"/software/", names{"software"}},
      {"/software//NEWS.txt", names{"software", "NEWS.txt"}},
      {"/./software/./NEWS.txt", names{"software", "NEWS.txt"}},
      {"/software/../about.txt", names{"about.txt"}},
      {"/a/b/../../c", names{"c"}},
      {"/software/..", names{}},
      {"/...", names{"..."}},
      {"/..x/x..", names{"..x", "x.."}},
      {"/..", std::nullopt},
      {"/../etc/passwd", std::nullopt},
      {"/software/../../etc", std::nullopt},
      {"/a/b/../../../c", std::nullopt},
  };
  for (const path_case& c : cases) {
    EXPECT_EQ(names_below_the_top(c.selector), c.expected) << c.selector;
  }
}

TEST(path_of, is_a_selector_from_the_top) {
  // The number says how many of the leading names go into the path. With 0 the result is "/"
  // whatever names are given, and not an empty string.
  EXPECT_EQ(path_of({}, 0), "/");
  EXPECT_EQ(path_of({"a", "b", "c"}, 0), "/");
  EXPECT_EQ(path_of({"a", "b", "c"}, 2), "/a/b");
  EXPECT_EQ(path_of({"a", "b", "c"}, 3), "/a/b/c");
}

struct item_case {
  const char* name;
  const char* type;
  const char* selector;
  const char* host;
  link_route route;
  // Compared only for the routes followed and into_a_users_folder; in rows with another route the
  // value is filler and says nothing about target_of.
  wanted_entry wanted;
  names expected;
};

// Only the first four fields of the case are read; the expected values play no part. The pointers
// lead to string literals, so the texts outlive both the case and the item.
written_item item_of(const item_case& c) {
  written_item item;
  item.type = c.type;
  item.display_string = c.name;
  item.selector = c.selector;
  item.host = c.host;
  item.port = "70";
  item.line = 1;
  return item;
}

TEST(target_of, follows_the_sites_own_paths_and_counts_the_rest_out) {
  const own_hosts hosts({"gopher.example.net"}, "tower.lan.example");
  constexpr link_route followed = link_route::followed;
  constexpr link_route not_followed = link_route::not_followed;
  constexpr link_route into_a_users_folder = link_route::into_a_users_folder;
  constexpr wanted_entry file = wanted_entry::file;
  constexpr wanted_entry menu = wanted_entry::menu;
  // Some rows fix the order of the decisions. "/../x" on example.org is not_followed, because the
  // host counts before the climb; the same kind of climb on localhost is leaves_the_top. In a
  // user's folder the names start after the user, so "/~alice/plan.txt" gives plan.txt alone.
  const item_case cases[] = {
      {"a_file", "0", "/software/NEWS.txt", "localhost", followed, file, {"software", "NEWS.txt"}},
      {"a_folder", "1", "/software", "localhost", followed, menu, {"software"}},
      {"the_top", "1", "/", "localhost", followed, menu, {}},
      {"the_top_by_an_empty_selector", "1", "", "localhost", followed, menu, {}},
      {"a_search", "7", "/cgi-bin/search", "127.0.0.1", followed, file, {"cgi-bin", "search"}},
      {"by_the_machines_short_name", "9", "/a.bin", "tower", followed, file, {"a.bin"}},
      {"by_a_name_given", "I", "/cat.png", "GOPHER.example.net", followed, file, {"cat.png"}},
      {"a_dot_inside_the_top", "0", "/software/../about.txt", "::1", followed, file, {"about.txt"}},
      {"another_host", "1", "/", "gopher.floodgap.com", not_followed, file, {}},
      {"an_empty_host", "0", "/about.txt", "", not_followed, file, {}},
      {"a_url", "h", "URL:https://www.example.org/", "localhost", not_followed, file, {}},
      {"no_path", "0", "0/about.txt", "localhost", not_followed, file, {}},
      {"a_users_folder", "1", "/~alice/", "localhost", into_a_users_folder, menu, {}},
      {"a_users_folder_without_a_slash",
       "1",
       "/~alice",
       "localhost",
       into_a_users_folder,
       menu,
       {}},
      {"a_users_file",
       "0",
       "/~alice/plan.txt",
       "localhost",
       into_a_users_folder,
       file,
       {"plan.txt"}},
      {"a_users_file_through_dots",
       "0",
       "/~alice/a/../plan.txt",
       "localhost",
       into_a_users_folder,
       file,
       {"plan.txt"}},
      // The dots take the user's folder away, as a server reads them.
      {"out_of_a_users_folder",
       "0",
       "/~alice/../plan.txt",
       "localhost",
       followed,
       file,
       {"plan.txt"}},
      {"information_text", "i", "/about.txt", "localhost", not_followed, file, {}},
      {"an_error", "3", "/about.txt", "localhost", not_followed, file, {}},
      {"a_telnet_session", "8", "/", "localhost", not_followed, file, {}},
      {"a_tn3270_session", "T", "/", "localhost", not_followed, file, {}},
      {"a_phone_book", "2", "/", "localhost", not_followed, file, {}},
      {"a_redundant_server", "+", "/", "localhost", not_followed, file, {}},
      {"no_type", "", "/about.txt", "localhost", not_followed, file, {}},
      {"an_unknown_type", "Q", "/odd", "localhost", not_followed, file, {}},
      {"up_through_dots", "0", "/../etc/passwd", "localhost", link_route::leaves_the_top, file, {}},
      {"another_host_up_through_dots", "0", "/../x", "example.org", not_followed, file, {}},
  };
  for (const item_case& c : cases) {
    const link_target target = target_of(item_of(c), hosts);
    EXPECT_EQ(target.route, c.route) << c.name;
    if (c.route == followed || c.route == into_a_users_folder) {
      EXPECT_EQ(target.wanted, c.wanted) << c.name;
    }
    // Compared for every row, so a link that is not followed or leaves the top must come back with
    // no names at all, not with those read so far.
    EXPECT_EQ(target.names, c.expected) << c.name;
  }
}

TEST(target_of, says_why_a_link_is_not_followed) {
  const own_hosts hosts({}, "tower");
  struct unfollowed_case {
    const char* name;
    const char* type;
    const char* selector;
    const char* host;
    unfollowed_link why;
  };
  // Where two reasons fit, the table fixes which one is told: a "URL:" selector is url even when
  // the host is another one, and even though it is no path either.
  const unfollowed_case cases[] = {
      {"followed", "0", "/a.txt", "localhost", unfollowed_link::none},
      {"information_text", "i", "/a.txt", "localhost", unfollowed_link::type_with_no_target},
      {"no_type", "", "/a.txt", "localhost", unfollowed_link::type_with_no_target},
      {"a_url", "h", "URL:https://example.org/", "localhost", unfollowed_link::url},
      {"a_url_of_another_host", "h", "URL:gopher://x/", "example.org", unfollowed_link::url},
      {"another_host", "0", "/a.txt", "example.org", unfollowed_link::another_host},
      {"no_host", "0", "/a.txt", "", unfollowed_link::another_host},
      {"no_path", "0", "a.txt", "localhost", unfollowed_link::not_a_path},
      // Whether it is followed depends on how the check is told users'
      // folders are mapped.
      {"a_users_folder", "1", "/~alice/", "localhost", unfollowed_link::none},
      {"up_through_dots", "0", "/../x", "localhost", unfollowed_link::none},
  };
  for (const unfollowed_case& c : cases) {
    // item_of reads none of the last three values, so they can be the same for every case,
    // followed or not.
    item_case item{c.name, c.type, c.selector, c.host, link_route::followed, wanted_entry::file,
                   {}};
    // A reason of none does not mean that the link is followed: "/../x" has it too, and there only
    // the route tells that the link leaves the top.
    EXPECT_EQ(target_of(item_of(item), hosts).unfollowed, c.why) << c.name;
  }
}

TEST(target_of, names_the_user_of_a_users_folder) {
  const own_hosts hosts({}, "tower");
  // Empty names are dropped before the "~" is looked for, so "//~carol/./x" still leads to carol.
  // "/~" takes the same route with an empty user, which code that uses the name has to expect.
  for (const auto& [selector, user] :
       std::vector<std::pair<const char*, const char*>>{{"/~alice/plan.txt", "alice"},
                                                        {"/~bob", "bob"},
                                                        {"/~", ""},
                                                        {"//~carol/./x", "carol"}}) {
    item_case item{selector,           "0", selector, "localhost", link_route::followed,
                   wanted_entry::file, {}};
    const link_target target = target_of(item_of(item), hosts);
    EXPECT_EQ(target.route, link_route::into_a_users_folder) << selector;
    EXPECT_EQ(target.user, user) << selector;
  }
}

TEST(is_a_local_host, is_a_name_or_address_only_this_machine_or_its_network_knows) {
  // Unlike own_hosts, this judges the host by itself, with no list of names. A single label such
  // as "tower" is local, and so are addresses beginning with 127 and ::1 in its longer spellings
  // or in brackets.
  for (const char* local :
       {"localhost", "LocalHost", "localhost.", "printer.localhost", "127.0.0.1", "127.1.2.3",
        "::1", "[::1]", "0:0:0:0:0:0:0:1", "::0:1", "tower", "gopher"}) {
    EXPECT_TRUE(is_a_local_host(local)) << local;
  }
  // "::10" begins like "::1" but is another address, and "127.0.0" is one number short of an IPv4
  // address. The link-local fe80::1 and the empty host are not counted as local either.
  for (const char* reachable : {"gopher.example.net", "gopher.example.net.", "192.0.2.1",
                                "128.0.0.1", "127.0.0", "2001:db8::1", "fe80::1", "::10", ""}) {
    EXPECT_FALSE(is_a_local_host(reachable)) << reachable;
  }
}

}  // namespace
}  // namespace dirbake
