// Gophermaps beside menus, as on a host where some folders are compiled and
// others are served from maps their users wrote: a folder with a map and no
// menu is said to be so and is no failure, nor a folder without a menu; a
// map beside a menu that is no link to its cache, and a cache that leads
// into a map, are warned of; the normal set-up, a map linked to the cache,
// is not.

#include <string>

#include "tree_cases.h"

namespace {

using dirbake::testing::file;
using dirbake::testing::file_state;
using dirbake::testing::folder;
using dirbake::testing::needs;
using dirbake::testing::nobody;
using dirbake::testing::second_name_of;
using dirbake::testing::tree;
using dirbake::testing::tree_case;

const std::string top_menu =
    "host localhost\nname=Hand\ntype=1\npath=/hand\nname=Mixed\ntype=1\npath=/mixed\n"
    "name=Linked\ntype=1\npath=/linked\nname=Reversed\ntype=1\npath=/reversed\n"
    "name=Hard\ntype=1\npath=/hard\n";
const std::string top_cache =
    "1Hand\t/hand\tlocalhost\t70\r\n1Mixed\t/mixed\tlocalhost\t70\r\n"
    "1Linked\t/linked\tlocalhost\t70\r\n1Reversed\t/reversed\tlocalhost\t70\r\n"
    "1Hard\t/hard\tlocalhost\t70\r\n";
const std::string menu_b = ": B\n";
const std::string cache_b = "iB\ti\t\t\r\n";
const std::string hand_map = "iWritten by hand\t\t\t\r\n";
const std::string earlier = "iearlier\ti\t\t\r\n";

const std::string not_compiled = ": holds a gophermap and no menu; not compiled\n";
const std::string map_beside_menu =
    "/gophermap: warning: the gophermap is no link to the cache and does not take it in with a "
    "line \"=cache\", so a server reads one of them only: the gophermap, or with gophernicus -g "
    "cache the compiled menu; make the gophermap a link to the cache (ln -sf cache gophermap), "
    "add \"=cache\" where the compiled menu belongs, or remove one of them\n";
const std::string cache_into_map =
    "/cache: warning: the cache is a link to a gophermap, so each compile writes the compiled "
    "menu over that map; remove the link (rm cache)\n";

// One site of every kind of folder: a map alone, a map beside a menu, the
// normal link, a cache linked into a map, and a map that is a further hard
// link of the cache, which a compile writes in place. Links and hard links
// are a POSIX matter.
const tree mixed_site = {{"site", folder()},
                         {"site/menu", file(top_menu)},
                         {"site/hand", folder()},
                         {"site/hand/gophermap", file(hand_map)},
                         {"site/mixed", folder()},
                         {"site/mixed/menu", file(menu_b)},
                         {"site/mixed/gophermap", file(hand_map)},
                         {"site/linked", folder()},
                         {"site/linked/menu", file(menu_b)},
                         {"site/linked/gophermap", file_state::link_to("cache")},
                         {"site/reversed", folder()},
                         {"site/reversed/menu", file(menu_b)},
                         {"site/reversed/gophermap", file(hand_map)},
                         {"site/reversed/cache", file_state::link_to("gophermap")},
                         {"site/hard", folder()},
                         {"site/hard/menu", file(menu_b)},
                         {"site/hard/cache", file(earlier)},
                         {"site/hard/gophermap", second_name_of("site/hard/cache")}};

// As a compile leaves it: the reversed folder's map is written over.
const tree mixed_site_compiled = {{"site", folder()},
                                  {"site/cache", file(top_cache)},
                                  {"site/menu", file(top_menu)},
                                  {"site/hand", folder()},
                                  {"site/hand/gophermap", file(hand_map)},
                                  {"site/mixed", folder()},
                                  {"site/mixed/cache", file(cache_b)},
                                  {"site/mixed/menu", file(menu_b)},
                                  {"site/mixed/gophermap", file(hand_map)},
                                  {"site/linked", folder()},
                                  {"site/linked/cache", file(cache_b)},
                                  {"site/linked/menu", file(menu_b)},
                                  {"site/linked/gophermap", file_state::link_to("cache")},
                                  {"site/reversed", folder()},
                                  {"site/reversed/menu", file(menu_b)},
                                  {"site/reversed/gophermap", file(cache_b)},
                                  {"site/reversed/cache", file_state::link_to("gophermap")},
                                  {"site/hard", folder()},
                                  {"site/hard/menu", file(menu_b)},
                                  {"site/hard/cache", file(cache_b)},
                                  {"site/hard/gophermap", file(cache_b)}};

// As a check leaves it: as it was.
const tree mixed_site_checked = {{"site", folder()},
                                 {"site/menu", file(top_menu)},
                                 {"site/hand", folder()},
                                 {"site/hand/gophermap", file(hand_map)},
                                 {"site/mixed", folder()},
                                 {"site/mixed/menu", file(menu_b)},
                                 {"site/mixed/gophermap", file(hand_map)},
                                 {"site/linked", folder()},
                                 {"site/linked/menu", file(menu_b)},
                                 {"site/linked/gophermap", file_state::link_to("cache")},
                                 {"site/reversed", folder()},
                                 {"site/reversed/menu", file(menu_b)},
                                 {"site/reversed/gophermap", file(hand_map)},
                                 {"site/reversed/cache", file_state::link_to("gophermap")},
                                 {"site/hard", folder()},
                                 {"site/hard/menu", file(menu_b)},
                                 {"site/hard/cache", file(earlier)},
                                 {"site/hard/gophermap", file(earlier)}};

// Folders served from their maps alone.
const tree maps_only = {{"maps", folder()},
                        {"maps/a", folder()},
                        {"maps/a/gophermap", file(hand_map)},
                        {"maps/b", folder()},
                        {"maps/b/gophermap", file_state::link_to("../a/gophermap")}};

const tree_case cases[] = {
    {"compile_recursive",
     mixed_site,
     {"-r", "site"},
     "site: Compiled 16 lines.\n"
     "site/hand" +
         not_compiled + "site/hard: Compiled 1 lines.\nsite/linked: Compiled 1 lines.\nsite/mixed" +
         map_beside_menu + "site/mixed: Compiled 1 lines.\nsite/reversed" + cache_into_map +
         "site/reversed: Compiled 1 lines.\n",
     0,
     mixed_site_compiled,
     "",
     true,
     needs::posix},
    {"quiet_recursive_prints_nothing",
     mixed_site,
     {"-q", "-r", "site"},
     "",
     0,
     mixed_site_compiled,
     "",
     false,
     needs::posix},
    {"check_recursive",
     mixed_site,
     {"-c", "-r", "site"},
     "site: no problems\nsite/hand" + not_compiled + "site/hard: no problems\n" +
         "site/linked: no problems\nsite/mixed" + map_beside_menu +
         "site/mixed: 1 warning\nsite/reversed" + cache_into_map +
         "site/reversed: 1 warning\n5 links followed, 0 not followed\n",
     0,
     mixed_site_checked,
     "",
     false,
     needs::posix},
    {"maps_alone_are_no_failure",
     maps_only,
     {"-r", "maps"},
     "maps/a" + not_compiled + "maps/b" + not_compiled,
     0,
     maps_only},
    {"quiet_maps_alone_print_nothing",
     maps_only,
     {"-q", "-r", "maps"},
     "",
     0,
     maps_only,
     "",
     false},
    {"check_maps_alone",
     maps_only,
     {"-c", "-r", "maps"},
     "maps/a" + not_compiled + "maps/b" + not_compiled,
     0,
     maps_only,
     "",
     false},
    // Nothing to compile in either, yet one is a site served as it stands:
    // the run found something to do, as one with a menu in either would.
    {"a_tree_of_maps_beside_an_empty_one",
     {{"maps", folder()}, {"maps/gophermap", file(hand_map)}, {"empty", folder()}},
     {"-r", "maps", "empty"},
     "maps" + not_compiled,
     0,
     {{"maps", folder()}, {"maps/gophermap", file(hand_map)}, {"empty", folder()}}},
    // A folder named gophermap is no map.
    {"neither_menu_nor_map",
     {{"site", folder()}, {"site/gophermap", folder()}, {"site/gophermap/notes", file("x")}},
     {"-r", "site"},
     "site: No menu found.\n",
     1,
     {{"site", folder()}, {"site/gophermap", folder()}, {"site/gophermap/notes", file("x")}}},
    {"named_folder_with_a_map_alone",
     {{"hand", folder()}, {"hand/gophermap", file(hand_map)}},
     {"hand"},
     "hand" + not_compiled,
     0,
     {{"hand", folder()}, {"hand/gophermap", file(hand_map)}}},
    {"quiet_named_folder_with_a_map_alone",
     {{"hand", folder()}, {"hand/gophermap", file(hand_map)}},
     {"-q", "hand"},
     "",
     0,
     {{"hand", folder()}, {"hand/gophermap", file(hand_map)}},
     "",
     false},
    {"check_named_folder_with_a_map_alone",
     {{"hand", folder()}, {"hand/gophermap", file(hand_map)}},
     {"-c", "hand"},
     "hand" + not_compiled,
     0,
     {{"hand", folder()}, {"hand/gophermap", file(hand_map)}},
     "",
     false},
    // A folder named menu is no menu; a menu that is a link to nothing is
    // one, which cannot be opened.
    {"named_folder_whose_menu_is_a_folder",
     {{"hand", folder()}, {"hand/menu", folder()}, {"hand/gophermap", file(hand_map)}},
     {"hand"},
     "hand" + not_compiled,
     0,
     {{"hand", folder()}, {"hand/menu", folder()}, {"hand/gophermap", file(hand_map)}}},
    {"named_folder_whose_menu_leads_nowhere",
     {{"hand", folder()},
      {"hand/menu", file_state::link_to("gone")},
      {"hand/gophermap", file(hand_map)}},
     {"hand"},
     "hand" + map_beside_menu + "hand: Error opening menu file.\n",
     1,
     {{"hand", folder()},
      {"hand/menu", file_state::link_to("gone")},
      {"hand/gophermap", file(hand_map)}},
     "",
     true,
     needs::posix},
    // gophernicus's "=cache" takes the compiled menu into a map written by
    // hand, as the top of a tilde host does before its list of users.
    {"a_map_that_takes_the_cache_in",
     {{"top", folder()}, {"top/menu", file(menu_b)}, {"top/gophermap", file("=cache\n~\n")}},
     {"top"},
     "top: Compiled 1 lines.\n",
     0,
     {{"top", folder()},
      {"top/cache", file(cache_b)},
      {"top/menu", file(menu_b)},
      {"top/gophermap", file("=cache\n~\n")}}},
    {"a_map_that_takes_the_cache_in_among_lines_of_its_own",
     {{"top", folder()},
      {"top/menu", file(menu_b)},
      {"top/gophermap", file(hand_map + "=./cache\r\n" + hand_map)}},
     {"-c", "top"},
     "top: no problems\n",
     0,
     {{"top", folder()},
      {"top/menu", file(menu_b)},
      {"top/gophermap", file(hand_map + "=./cache\r\n" + hand_map)}},
     "",
     false},
    {"a_map_whose_lines_only_name_the_cache",
     {{"top", folder()},
      {"top/menu", file(menu_b)},
      {"top/gophermap", file("# =cache\n=cache.old\n= cache\n0cache\tcache\n")}},
     {"-c", "top"},
     "top" + map_beside_menu + "top: 1 warning\n",
     0,
     {{"top", folder()},
      {"top/menu", file(menu_b)},
      {"top/gophermap", file("# =cache\n=cache.old\n= cache\n0cache\tcache\n")}},
     "",
     false},
    {"the_first_compile_behind_a_map_linked_to_the_cache",
     {{"l", folder()}, {"l/menu", file(menu_b)}, {"l/gophermap", file_state::link_to("./cache")}},
     {"l"},
     "l: Compiled 1 lines.\n",
     0,
     {{"l", folder()},
      {"l/cache", file(cache_b)},
      {"l/menu", file(menu_b)},
      {"l/gophermap", file_state::link_to("./cache")}},
     "",
     true,
     needs::posix},
    {"a_map_linked_to_another_folders_cache",
     {{"a", folder()},
      {"a/menu", file(menu_b)},
      {"b", folder()},
      {"b/menu", file(menu_b)},
      {"b/gophermap", file_state::link_to("../a/cache")}},
     {"a", "b"},
     "a: Compiled 1 lines.\nb" + map_beside_menu + "b: Compiled 1 lines.\n",
     0,
     {{"a", folder()},
      {"a/cache", file(cache_b)},
      {"a/menu", file(menu_b)},
      {"b", folder()},
      {"b/cache", file(cache_b)},
      {"b/menu", file(menu_b)},
      {"b/gophermap", file_state::link_to("../a/cache")}},
     "",
     true,
     needs::posix},
    {"a_cache_linked_into_another_folders_map",
     {{"hand", folder()},
      {"hand/gophermap", file(hand_map)},
      {"b", folder()},
      {"b/menu", file(menu_b)},
      {"b/cache", file_state::link_to("../hand/gophermap")}},
     {"b"},
     "b" + cache_into_map + "b: Compiled 1 lines.\n",
     0,
     {{"hand", folder()},
      {"hand/gophermap", file(cache_b)},
      {"b", folder()},
      {"b/menu", file(menu_b)},
      {"b/cache", file_state::link_to("../hand/gophermap")}},
     "",
     true,
     needs::posix},
    // Root compiling a user's folder writes through a link of the user's
    // into the user's own map, as the user's compile would; a link into a
    // map of root's is left alone, and the map beside the menu is warned of.
    {"root_in_a_users_folder_writes_through_the_users_link",
     {{"u", folder().owned_by(nobody)},
      {"u/menu", file(menu_b).owned_by(nobody)},
      {"u/gophermap", file(hand_map).owned_by(nobody)},
      {"u/cache", file_state::link_to("gophermap").owned_by(nobody)}},
     {"u"},
     "u" + cache_into_map + "u: Compiled 1 lines.\n",
     0,
     {{"u", folder()},
      {"u/menu", file(menu_b)},
      {"u/gophermap", file(cache_b).owned_by(nobody)},
      {"u/cache", file_state::link_to("gophermap")}},
     "",
     true,
     needs::root},
    // Root reads a user's map as it would the user's menu: one of the user's
    // own, not one of root's that the user's folder holds.
    {"root_reads_the_users_own_map_for_its_line_taking_in_the_cache",
     {{"u", folder().owned_by(nobody)},
      {"u/menu", file(menu_b).owned_by(nobody)},
      {"u/gophermap", file("=cache\n").owned_by(nobody)}},
     {"u"},
     "u: Compiled 1 lines.\n",
     0,
     {{"u", folder()},
      {"u/cache", file(cache_b).owned_by(nobody)},
      {"u/menu", file(menu_b)},
      {"u/gophermap", file("=cache\n")}},
     "",
     true,
     needs::root},
    {"root_does_not_read_a_map_of_roots_in_a_users_folder",
     {{"u", folder().owned_by(nobody)},
      {"u/menu", file(menu_b).owned_by(nobody)},
      {"u/gophermap", file("=cache\n").with_mode(0600)}},
     {"-c", "u"},
     "u" + map_beside_menu + "u: 1 warning\n",
     0,
     {{"u", folder()}, {"u/menu", file(menu_b)}, {"u/gophermap", file("=cache\n")}},
     "",
     false,
     needs::root},
    {"root_leaves_a_users_link_into_roots_map_alone",
     {{"u", folder().owned_by(nobody)},
      {"u/menu", file(menu_b).owned_by(nobody)},
      {"u/gophermap", file(hand_map)},
      {"u/cache", file_state::link_to("gophermap").owned_by(nobody)}},
     {"u"},
     "u" + map_beside_menu +
         "u: Error opening cache file. (cache is a link to a file of another owner; left "
         "alone)\n",
     1,
     {{"u", folder()},
      {"u/menu", file(menu_b)},
      {"u/gophermap", file(hand_map)},
      {"u/cache", file_state::link_to("gophermap")}},
     "",
     true,
     needs::root},
};

DIRBAKE_TREE_CASE_TABLE(gophermaps, cases);

}  // namespace
