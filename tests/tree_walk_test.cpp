// What the walk hands each folder besides the open folder and its path: its
// level, its own name, the names from the top down to it and the folder it
// was found in, all as they are during the visit, also below the depth at
// which the walk lets folders go and opens them again.
#include "site/run/tree_walk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace dirbake {
namespace {

namespace fs = std::filesystem;

class scratch_folder {
 public:
  scratch_folder() {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = (fs::temp_directory_path() / ("dirbake-walk-test-" + std::to_string(stamp))).string();
    fs::create_directories(path_);
  }
  ~scratch_folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;

  std::string at(const std::string& relative) const { return path_ + "/" + relative; }
  void make_menu(const std::string& folder) const {
    std::ofstream(at(folder + "/menu")) << ": x\n";
  }

 private:
  std::string path_;
};

// Each visit as one line: its path below the scratch folder, its level, its
// name, its names joined with "/", and the path of the folder it was found
// in, told by that folder's identity.
std::vector<std::string> visits(const scratch_folder& scratch, const std::string& top,
                                bool every_folder) {
  std::vector<std::string> lines;
  std::map<folder_identity, std::string> paths;
  const std::string prefix = scratch.at("");
  walk_folders(
      folder_handle::open_named(scratch.at(top)), scratch.at(top),
      [&](const walked_folder& found) {
        const std::string path = found.path.substr(prefix.size());
        paths[identity_of(found.folder)] = path;
        std::string names;
        for (std::size_t index = 0; index < found.names.size(); ++index) {
          names += (index == 0 ? "" : "/") + std::string(found.names[index]);
        }
        const auto parent = found.parent ? paths.find(*found.parent) : paths.end();
        lines.push_back(path + " " + std::to_string(found.level) + " '" + std::string(found.name) +
                        "' '" + names + "' " + (parent == paths.end() ? "-" : parent->second));
      },
      every_folder);
  return lines;
}

TEST(tree_walk, hands_each_folder_its_level_names_and_parent) {
  const scratch_folder scratch;
  fs::create_directories(scratch.at("site/a/b"));
  fs::create_directories(scratch.at("site/a/c"));
  fs::create_directories(scratch.at("site/z"));
  scratch.make_menu("site");
  scratch.make_menu("site/a/b");
  scratch.make_menu("site/z");
  fs::create_directory_symlink("a", scratch.at("site/m"));
  EXPECT_EQ(visits(scratch, "site", true),
            (std::vector<std::string>{"site 0 '' '' -", "site/a 1 'a' 'a' site",
                                      "site/a/b 2 'b' 'a/b' site/a", "site/a/c 2 'c' 'a/c' site/a",
                                      "site/z 1 'z' 'z' site"}));
  // A folder passed over still counts as a level, and names its place.
  const std::vector<std::string> with_menus = visits(scratch, "site", false);
  ASSERT_EQ(with_menus.size(), 3U);
  EXPECT_EQ(with_menus[0], "site 0 '' '' -");
  EXPECT_EQ(with_menus[1].substr(0, with_menus[1].rfind(' ')), "site/a/b 2 'b' 'a/b'");
  EXPECT_EQ(with_menus[2], "site/z 1 'z' 'z' site");
}

// Deeper than the walk holds folders open: the names and the parents stay
// right on the way back up, where folders are opened again.
TEST(tree_walk, hands_the_right_names_below_the_folders_it_let_go_of) {
  const scratch_folder scratch;
  std::string deep = "site";
  for (int level = 1; level <= 40; ++level) {
    deep += "/d" + std::to_string(level);
  }
  fs::create_directories(scratch.at(deep));
  fs::create_directories(scratch.at("site/d1/d2/side"));
  const std::vector<std::string> lines = visits(scratch, "site", true);
  ASSERT_EQ(lines.size(), 42U);
  std::string names = "d1";
  std::string parent = "site";
  for (int level = 1; level <= 40; ++level) {
    const std::string name = "d" + std::to_string(level);
    if (level > 1) {
      names += "/" + name;
    }
    const std::string path = parent + "/" + name;
    EXPECT_EQ(lines[static_cast<std::size_t>(level)],
              path + " " + std::to_string(level) + " '" + name + "' '" + names + "' " + parent);
    parent = path;
  }
  EXPECT_EQ(lines.back(), "site/d1/d2/side 3 'side' 'd1/d2/side' site/d1/d2");
}

// The walk tells a folder served from its gophermap from one with a menu,
// and hands each what its listing showed of the map and the cache; a link
// to a folder is no map, as it would be no menu.
TEST(tree_walk, tells_the_folders_with_a_gophermap_and_no_menu) {
  const scratch_folder scratch;
  fs::create_directories(scratch.at("site/g"));
  fs::create_directories(scratch.at("site/l"));
  fs::create_directories(scratch.at("site/m"));
  scratch.make_menu("site");
  std::ofstream(scratch.at("site/g/gophermap")) << "ihand\t\t\t\r\n";
  fs::create_directory_symlink("..", scratch.at("site/l/gophermap"));
  scratch.make_menu("site/m");
  std::ofstream(scratch.at("site/m/gophermap")) << "ihand\t\t\t\r\n";
  fs::create_symlink("gophermap", scratch.at("site/m/cache"));
  std::vector<std::string> lines;
  const std::string prefix = scratch.at("");
  walk_folders(folder_handle::open_named(scratch.at("site")), scratch.at("site"),
               [&](const walked_folder& found) {
                 const char* kind = found.kind == folder_kind::with_menu        ? "menu"
                                    : found.kind == folder_kind::with_gophermap ? "map"
                                                                                : "other";
                 lines.push_back(found.path.substr(prefix.size()) + " " + kind +
                                 (found.signs.gophermap ? " gophermap" : "") +
                                 (found.signs.cache_is_link ? " linked cache" : ""));
               });
  EXPECT_EQ(lines, (std::vector<std::string>{"site menu", "site/g map gophermap",
                                             "site/m menu gophermap linked cache"}));
}

}  // namespace
}  // namespace dirbake
