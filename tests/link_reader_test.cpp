// The link check of --check -r as a reader sees the site: a server that runs
// as a user of its own reads as others do. Run as root over the folders of
// users (here nobody's and root's own), a link into a folder others may not
// enter, to a file others may not read, and to a path that is not there
// all read alike, with no mode, no owner and no name of a closed folder;
// run by a user over their own site, the user is told what keeps others
// out of their own files, and of nobody else's.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tree_cases.h"

namespace {

using dirbake::testing::file;
using dirbake::testing::file_state;
using dirbake::testing::folder;
using dirbake::testing::needs;
using dirbake::testing::nobody;
using dirbake::testing::tree;
using dirbake::testing::tree_case;

file_state users(file_state state) {
  return state.owned_by(nobody);
}

// What is left after a check, which changes nothing: every entry as it was
// laid down, whatever its mode and owner.
tree left_as_it_was(const tree& before) {
  tree after;
  for (const auto& [path, state] : before) {
    bool named_before = false;
    for (const auto& [earlier, ignored] : after) {
      named_before = named_before || earlier == path;
    }
    if (!named_before) {
      file_state left = state;
      left.mode = -1;
      left.owner = -1;
      after.emplace_back(path, left);
    }
  }
  return after;
}

std::string menu_of(const std::vector<std::pair<std::string, std::string>>& items) {
  std::string menu = "host localhost\n";
  for (const auto& [name, path] : items) {
    menu += "name=" + name + "\ntype=" + (path.find('.') == std::string::npos ? "1" : "0") +
            "\npath=" + path + "\n";
  }
  return menu;
}

// Every link a reader is not served, each named on its item's name line.
std::string not_served(const std::string& menu, const std::vector<int>& lines,
                       const std::vector<std::pair<std::string, std::string>>& items,
                       const std::vector<std::string>& hints) {
  std::string console;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    console += menu + ":" + std::to_string(lines[index]) + ": error: the item \"" +
               items[index].first + "\" links to \"" + items[index].second +
               "\", which a reader cannot be served" + hints[index] + "\n";
  }
  return console;
}

const std::string correct = "; correct the path, or let others read it";

// nobody's folder that only nobody may enter, with a file anyone may read,
// and root's folder of public files, one of them root's alone.
const tree users_and_roots = {
    {"site", folder().with_mode(0755)},
    {"site/other", users(folder())},
    {"site/other/diary.txt", users(file("nobody's diary\n")).with_mode(0664)},
    {"site/other", users(folder()).with_mode(0700)},
    {"site/pub", folder().with_mode(0755)},
    {"site/pub/notes.txt", file("root's notes\n").with_mode(0600)},
    {"site/pub/readme.txt", file("read me\n").with_mode(0644)},
};

const std::vector<std::pair<std::string, std::string>> into_closed_places = {
    {"Diary", "/other/diary.txt"},         {"Diary, mistyped", "/other/diarx.txt"},
    {"Other's folder", "/other"},          {"Root's notes", "/pub/notes.txt"},
    {"Notes, mistyped", "/pub/notez.txt"}, {"Readme, mistyped", "/pub/readme.tx"},
};

tree with_menu(tree entries, const std::string& path, const file_state& menu) {
  entries.emplace_back(path, menu);
  return entries;
}

const tree roots_check =
    with_menu(users_and_roots, "site/menu", file(menu_of(into_closed_places)).with_mode(0644));

// A user's site beside the other's, checked from the top above both.
const std::vector<std::pair<std::string, std::string>> evils_links = {
    {"Diary", "/other/diary.txt"},
    {"Diary, mistyped", "/other/diarx.txt"},
};
const tree evils_check =
    with_menu(with_menu(users_and_roots, "site/evil", users(folder()).with_mode(0755)),
              "site/evil/menu", users(file(menu_of(evils_links))).with_mode(0644));

// nobody's own site, checked by nobody: a file and folders of its own that
// others may not reach, and root's, which nobody is told nothing of.
const std::vector<std::pair<std::string, std::string>> own_links = {
    {"Secret", "/secret.txt"},
    {"Private notes", "/private/notes.txt"},
    {"Private", "/private"},
    {"Drop box", "/drop"},
    {"In the drop box", "/drop/file.txt"},
    {"Root's", "/roots.txt"},
    {"In root's folder", "/rootdir/x.txt"},
};
const tree own_site = {
    {"site", users(folder()).with_mode(0755)},
    {"site/menu", users(file(menu_of(own_links))).with_mode(0644)},
    {"site/secret.txt", users(file("mine\n")).with_mode(0600)},
    {"site/private", users(folder()).with_mode(0755)},
    {"site/private/notes.txt", users(file("mine\n")).with_mode(0644)},
    {"site/private", users(folder()).with_mode(0700)},
    {"site/drop", users(folder()).with_mode(0755)},
    {"site/drop/file.txt", users(file("mine\n")).with_mode(0644)},
    {"site/drop", users(folder()).with_mode(0711)},
    {"site/roots.txt", file("root's\n").with_mode(0600)},
    {"site/rootdir", folder().with_mode(0755)},
    {"site/rootdir/x.txt", file("root's\n").with_mode(0644)},
    {"site/rootdir", folder().with_mode(0700)},
};

// A user's check from a top above another's folders: nothing of a folder
// the user may not list, nor of names others may not read, is suggested.
const std::vector<std::pair<std::string, std::string>> a_users_links = {
    {"Diary, mistyped", "/other/diarx.txt"},
    {"Draft, mistyped", "/pub/draft.tx"},
    {"Readme, mistyped", "/pub/readme.tx"},
};
const tree a_users_check = {
    {"site", folder().with_mode(0755)},
    {"site/other", folder().with_mode(0755)},
    {"site/other/diary.txt", file("root's diary\n").with_mode(0644)},
    {"site/other", folder().with_mode(0700)},
    {"site/pub", folder().with_mode(0755)},
    {"site/pub/draft.txt", file("root's draft\n").with_mode(0600)},
    {"site/pub/readme.txt", file("read me\n").with_mode(0644)},
    {"site/mine", users(folder()).with_mode(0755)},
    {"site/mine/menu", users(file(menu_of(a_users_links))).with_mode(0644)},
};

const tree_case cases[] = {
    {"root_is_told_alike_of_what_is_missing_and_what_a_reader_may_not_reach",
     roots_check,
     {"--check", "-r", "site"},
     not_served(
         "site/menu", {2, 5, 8, 11, 14, 17}, into_closed_places,
         {correct, correct, correct, correct, correct, "; did you mean \"/pub/readme.txt\"?"}) +
         "site: 6 errors\n6 links followed, 0 not followed\n",
     1,
     left_as_it_was(roots_check),
     "",
     false,
     needs::root},
    // From a top above both users' folders, the other's closed folder
    // offers no name, and tells apart no file that is there from one that
    // is not.
    {"a_users_links_into_anothers_closed_folder_learn_nothing_of_it",
     evils_check,
     {"--check", "-r", "--root", "site", "site/evil"},
     not_served("site/evil/menu", {2, 5}, evils_links, {correct, correct}) +
         "site/evil: 2 errors\n2 links followed, 0 not followed\n",
     1,
     left_as_it_was(evils_check),
     "",
     false,
     needs::root},
    {"a_user_is_told_what_keeps_others_out_of_their_own_files_and_of_no_one_elses",
     own_site,
     {"--check", "-r", "site"},
     "site/menu:2: error: the item \"Secret\" links to \"/secret.txt\", which a reader cannot be "
     "served: others may not read it; chmod o+r it\n"
     "site/menu:5: error: the item \"Private notes\" links to \"/private/notes.txt\", which a "
     "reader cannot be served: others may not enter \"/private\", a folder of yours; chmod o+x "
     "it\n"
     "site/menu:8: error: the item \"Private\" links to \"/private\", which a reader cannot be "
     "served: others may not read or enter it; chmod o+rx it\n"
     "site/menu:11: error: the item \"Drop box\" links to \"/drop\", which a reader cannot be "
     "served: others may not read it; chmod o+r it\n" +
         not_served("site/menu", {17, 20}, {own_links[5], own_links[6]}, {correct, correct}) +
         "site: 6 errors\nsite/rootdir: Error opening folder.\n7 links followed, 0 not "
         "followed\n",
     1,
     left_as_it_was(own_site),
     "",
     false,
     needs::root,
     {{}, nobody, -1, -1}},
    {"a_users_check_suggests_nothing_others_may_not_list_or_read",
     a_users_check,
     {"--check", "-r", "--root", "site", "site/mine"},
     not_served("site/mine/menu", {2, 5, 8}, a_users_links,
                {correct, correct, "; did you mean \"/pub/readme.txt\"?"}) +
         "site/mine: 3 errors\n3 links followed, 0 not followed\n",
     1,
     left_as_it_was(a_users_check),
     "",
     false,
     needs::root,
     {{}, nobody, -1, -1}},
};

DIRBAKE_TREE_CASE_TABLE(link_check_as_a_reader, cases);

}  // namespace
