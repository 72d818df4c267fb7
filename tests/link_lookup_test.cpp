// Paths looked up below a real top folder, laid down fresh for each test:
// what each leads to, how symbolic links on the way are read, the memos that
// look each path up and list each folder once on any number of threads,
// within their bounds, the marks on the run's folders, and the listener
// that turns it all into a menu's findings.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "check/menu_check.h"
#include "site/links/folder_names.h"
#include "site/links/link_follower.h"
#include "site/links/link_lookup.h"
#include "site/links/reader_access.h"
#include "site/run/site_folders.h"
#include "test_support.h"

namespace dirbake {
namespace {

using names = std::vector<std::string>;

// A small site: top/about.txt, top/software/NEWS.txt, a link to a file and
// one to a folder that stay inside, two that lead out, and one that loops.
class site_tree : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/dirbake-lookup-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    top_path_ = scratch_ + "/top";
    // mkdir makes no parents, so a folder is laid down before whatever goes into it. The links
    // could come in any order, since symlink does not ask whether its text leads anywhere.
    make_folder("top");
    make_folder("top/software");
    make_folder("top/software/old");
    make_file("top/about.txt");
    make_file("top/software/NEWS.txt");
    make_file("outside.txt");
    make_link("software/NEWS.txt", "top/latest.txt");
    make_link("software", "top/programs");
    // Link text is read from the folder that holds the link: from top/software, "../about.txt" is
    // top/about.txt, so this ".." stays inside the top.
    make_link("../about.txt", "top/software/about.txt");
    // This one climbs to the scratch folder, where outside.txt does exist. A lookup of
    // up/outside.txt is therefore refused for leaving the top and not because the file is missing.
    make_link("..", "top/up");
    make_link("/etc", "top/system");
    make_link("loop", "top/loop");
    top_ = folder_handle::open_named(top_path_);
    ASSERT_TRUE(top_.is_open());
  }
  void TearDown() override {
    // An empty handle is assigned so that the top is let go before its folder is removed.
    top_ = folder_handle();
    // rm removes the links themselves and does not follow them, so /etc behind top/system is left
    // alone. The scratch path is fixed text plus letters and digits from mkdtemp, which the single
    // quotes hold as one word.
    ASSERT_EQ(std::system(("rm -rf '" + scratch_ + "'").c_str()), 0);
  }

  // Modes set whatever the umask, as the check warns of what others may
  // not read.
  void make_folder(const std::string& name) {
    const std::string path = scratch_ + "/" + name;
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << name;
    ASSERT_EQ(chmod(path.c_str(), 0755), 0) << name;
  }
  void make_file(const std::string& name) {
    const std::string path = scratch_ + "/" + name;
    // The stream is a temporary that ends with this statement, so the text is written and the file
    // closed before its mode is set.
    std::ofstream(path) << "text\n";
    ASSERT_EQ(chmod(path.c_str(), 0644), 0) << name;
  }
  // The text is what the link says, taken as it stands; only the name is put below the scratch
  // folder. Swapping the two arguments would still compile.
  void make_link(const std::string& text, const std::string& name) {
    ASSERT_EQ(symlink(text.c_str(), (scratch_ + "/" + name).c_str()), 0) << name;
  }
  // What the system itself says of an entry, to hold a lookup's answer against. stat follows
  // links, and only device and inode are filled in; the other facts keep their defaults.
  file_facts facts_of_path(const std::string& name) const {
    struct stat status;
    EXPECT_EQ(stat((scratch_ + "/" + name).c_str(), &status), 0) << name;
    file_facts facts;
    facts.device = static_cast<unsigned long long>(status.st_dev);
    facts.inode = static_cast<unsigned long long>(status.st_ino);
    return facts;
  }

  // Everything a test lays down is below this folder, also what has to be outside the top, so one
  // removal clears it all.
  std::string scratch_;
  std::string top_path_;
  folder_handle top_;
  // The names already listed, shared by the lookups of one test. The framework builds a new
  // fixture for each test, so none carry over to the next.
  folder_names near_names_;
};

// A path that is found. Its entry is spelled without any link, so the expected identity does not
// depend on how links are read.
struct found_case {
  const char* name;
  names path;
  file_type type;
  // The entry it leads to, from the scratch folder.
  const char* entry;
};

TEST_F(site_tree, finds_files_and_folders_through_links_that_stay_inside) {
  // The last case crosses two links: programs leads to software, and about.txt in there says
  // "../about.txt", which is read from software and not from programs, and ends at top/about.txt.
  const found_case cases[] = {
      {"the_top", {}, file_type::directory, "top"},
      {"a_file", {"about.txt"}, file_type::regular, "top/about.txt"},
      {"a_folder", {"software"}, file_type::directory, "top/software"},
      {"a_file_in_a_folder", {"software", "NEWS.txt"}, file_type::regular, "top/software/NEWS.txt"},
      {"a_link_to_a_file", {"latest.txt"}, file_type::regular, "top/software/NEWS.txt"},
      {"a_link_to_a_folder", {"programs"}, file_type::directory, "top/software"},
      {"through_a_link_to_a_folder", {"programs", "old"}, file_type::directory, "top/software/old"},
      {"a_link_up_within_the_top", {"software", "about.txt"}, file_type::regular, "top/about.txt"},
      {"through_two_links", {"programs", "about.txt"}, file_type::regular, "top/about.txt"},
  };
  for (const found_case& c : cases) {
    const looked_up_path found = look_up(top_, c.path, near_names_);
    EXPECT_EQ(found.outcome, lookup_outcome::found) << c.name;
    EXPECT_EQ(found.type, c.type) << c.name;
    // Device and inode are compared together, as an inode number tells files apart only within one
    // device.
    const file_facts expected = facts_of_path(c.entry);
    EXPECT_EQ(found.identity.device, expected.device) << c.name;
    EXPECT_EQ(found.identity.inode, expected.inode) << c.name;
  }
}

// A path that is not found. An empty near means that no name is suggested, and error is an errno
// value, or 0 where no system call is to blame.
struct failed_case {
  const char* name;
  names path;
  lookup_outcome outcome;
  const char* where;
  const char* near;
  int error;
};

TEST_F(site_tree, says_what_is_missing_or_in_the_way_and_where_a_link_leads_out) {
  // The place reported is the first part that fails, not the whole path: softwar/NEWS.txt stops at
  // "/softwar". It is spelled as it was asked for, so a file missing behind programs is reported
  // below "/programs", not "/software".
  const failed_case cases[] = {
      {"a_missing_file", {"history.txt"}, lookup_outcome::not_served, "/history.txt", "", 0},
      {"a_missing_folder_near_another",
       {"softwar", "NEWS.txt"},
       lookup_outcome::not_served,
       "/softwar",
       "/software",
       0},
      {"a_file_in_another_case",
       {"software", "news.txt"},
       lookup_outcome::not_served,
       "/software/news.txt",
       "/software/NEWS.txt",
       0},
      {"missing_behind_a_link",
       {"programs", "BUILD.txt"},
       lookup_outcome::not_served,
       "/programs/BUILD.txt",
       "",
       0},
      {"below_a_file", {"about.txt", "more"}, lookup_outcome::not_a_folder, "/about.txt", "", 0},
      {"a_link_up_out_of_the_top",
       {"up", "outside.txt"},
       lookup_outcome::leaves_the_top,
       "/up",
       "",
       0},
      {"a_link_to_a_path_from_the_root",
       {"system", "passwd"},
       lookup_outcome::leaves_the_top,
       "/system",
       "",
       0},
      {"a_link_to_itself", {"loop"}, lookup_outcome::not_looked_up, "/loop", "", ELOOP},
  };
  for (const failed_case& c : cases) {
    const looked_up_path found = look_up(top_, c.path, near_names_);
    EXPECT_EQ(found.outcome, c.outcome) << c.name;
    EXPECT_EQ(found.where, c.where) << c.name;
    EXPECT_EQ(found.near, c.near) << c.name;
    EXPECT_EQ(found.error, c.error) << c.name;
  }
}

// From the menu's own folder, as the walk opened it, the same answers come
// as from the top; a link below it is read from the top, so that its ".."
// may lead above that folder.
TEST_F(site_tree, finds_the_same_from_the_menus_own_folder) {
  // The 1 passed with this handle below is the number of leading parts of the path that it already
  // stands for: of software/NEWS.txt only NEWS.txt is left to look up, and of software alone
  // nothing.
  const folder_handle software = top_.open_subfolder("software");
  ASSERT_TRUE(software.is_open());
  const names paths[] = {{"software"},
                         {"software", "NEWS.txt"},
                         {"software", "old"},
                         {"software", "about.txt"},
                         {"software", "BUILD.txt"},
                         {"software", "old", "x", "y"}};
  // The paths cover the folder itself, a file, a subfolder, a link that climbs, a missing name,
  // and two missing parts in a row.
  for (const names& path : paths) {
    const looked_up_path from_top = look_up(top_, path, near_names_);
    const looked_up_path from_below = look_up_below(top_, path, software, 1, near_names_);
    EXPECT_EQ(from_below.outcome, from_top.outcome) << path.back();
    EXPECT_EQ(from_below.type, from_top.type) << path.back();
    EXPECT_EQ(from_below.identity.inode, from_top.identity.inode) << path.back();
    EXPECT_EQ(from_below.where, from_top.where) << path.back();
  }
  // The loop shows only that both ways agree. This pins the answer itself: the link in software
  // leads to the file above it.
  EXPECT_EQ(look_up_below(top_, {"software", "about.txt"}, software, 1, near_names_).identity.inode,
            facts_of_path("top/about.txt").inode);
}

// Only the few newest tops are held open; an older one is opened again by
// its path, and only while it is the same folder.
TEST_F(site_tree, opens_an_old_top_again_when_asked_for) {
  site_links links(own_hosts({}, ""));
  const folder_handle software = top_.open_subfolder("software");
  // Tops are numbered from 0 in the order they are added, and the number is what a caller later
  // asks with.
  ASSERT_EQ(links.add_top(top_, top_path_), 0U);
  // Twelve more tops push number 0 out of the few held open. The same folder may be added again
  // and again, and still gets a new number each time.
  for (std::size_t number = 1; number <= 12; ++number) {
    ASSERT_EQ(links.add_top(software, top_path_ + "/software"), number);
  }
  // This has to come from the path, and the facts are compared with the handle from SetUp to show
  // that it is the same folder.
  const std::shared_ptr<const folder_handle> first = links.top(0);
  ASSERT_TRUE(first && first->is_open());
  EXPECT_TRUE(first->facts().same_file_as(top_.facts()));
  // The old folder lives on under another name while a new, empty one takes its path, so opening
  // by path no longer gives what was added.
  ASSERT_EQ(std::rename(top_path_.c_str(), (scratch_ + "/moved").c_str()), 0);
  ASSERT_EQ(mkdir(top_path_.c_str(), 0755), 0);
  // Number 0 was opened a moment ago, so it is still given although its path now names another
  // folder.
  EXPECT_TRUE(links.top(0));
  // Number 1 has long been let go, and its path, top/software, is not there in the new, empty top.
  EXPECT_FALSE(links.top(1));
  // Thirteen tops were added, so 12 is the last number; one past it gives null.
  EXPECT_FALSE(links.top(13));
}

TEST(lookup_memo, looks_each_path_up_once_on_any_number_of_threads) {
  lookup_memo memo;
  // Atomic because a memo that failed to hold the others back would run the lookup on several
  // threads at once, and the count must be right then too.
  std::atomic<int> looked{0};
  const lookup_memo::lookup look = [&looked] {
    ++looked;
    // Long enough that the others come asking meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    looked_up_path path;
    path.where = "/answer";
    return path;
  };
  std::vector<std::thread> threads;
  // Sized before any thread starts, so the references handed out stay valid. Each thread writes an
  // element of its own, which needs no lock.
  std::vector<std::string> answers(8);
  for (std::string& answer : answers) {
    threads.emplace_back(
        [&memo, &look, &answer] { answer = memo.find_or_look("0/a", look).where; });
  }
  // The answers may be read only once the threads that write them have ended.
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(looked, 1);
  EXPECT_EQ(answers, std::vector<std::string>(8, "/answer"));
  EXPECT_EQ(memo.size(), 1U);
}

TEST(lookup_memo, once_full_looks_new_paths_up_each_time) {
  lookup_memo memo;
  int looked = 0;
  const lookup_memo::lookup look = [&looked] {
    ++looked;
    return looked_up_path();
  };
  // Fills the memo to the brim with the keys "0/0", "0/1" and so on, each looked up once.
  for (std::size_t number = 0; number < lookup_memo::capacity; ++number) {
    memo.find_or_look("0/" + std::to_string(number), look);
  }
  // There is no room to keep this answer, so the second call looks it up again: two lookups for
  // one key.
  memo.find_or_look("0/one more", look);
  memo.find_or_look("0/one more", look);
  // The first key is still remembered, as a full memo drops nothing to make room, so this adds no
  // lookup.
  memo.find_or_look("0/0", look);
  // One lookup for each key that fitted, and two for the one that did not.
  EXPECT_EQ(looked, static_cast<int>(lookup_memo::capacity) + 2);
  EXPECT_EQ(memo.size(), lookup_memo::capacity);
}

// A site whose folders and files others may or may not reach, as a server
// that runs as a user of its own reads them: what a reader is not served
// reads as what is not there, and only the owner is told why.
class reader_tree : public site_tree {
 protected:
  void SetUp() override {
    // Must run first: it makes the scratch folder that the names below are put under, and opens
    // the top.
    site_tree::SetUp();
    make_folder("top/open");
    make_file("top/open/note.txt");
    make_file("top/open/draft.txt", 0600);
    make_folder("top/closed", 0700);
    // The file's own bits let others read it. What keeps them out is the 0700 of its folder, so
    // the refusal has to come from the folder.
    make_file("top/closed/diary.txt", 0664);
    // With 0711 others may pass through to a file whose name they know, but may not list the
    // names.
    make_folder("top/entered", 0711);
    make_file("top/entered/file.txt");
    make_file("top/public.txt");
    make_file("top/private.txt", 0600);
    make_link("closed", "top/way");
    make_link("private.txt", "top/private-link.txt");
    make_link("open/note.txt", "top/notes.txt");
  }
  // Hides the fixture's own make_folder, as make_file below hides the other. Neither is virtual,
  // so the base SetUp still calls its own, with the fixed modes.
  void make_folder(const std::string& name, mode_t mode = 0755) {
    const std::string path = scratch_ + "/" + name;
    ASSERT_EQ(mkdir(path.c_str(), mode), 0) << name;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << name;
  }
  void make_file(const std::string& name, mode_t mode = 0644) {
    const std::string path = scratch_ + "/" + name;
    std::ofstream(path) << "text\n";
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << name;
  }
};

// The refusal and the place are compared only where the outcome is not_served; in the cases that
// are found they are just fillers.
struct reader_case {
  const char* name;
  names path;
  lookup_outcome outcome;
  reader_refusal refusal;
  const char* where;
  const char* near;
};

TEST_F(reader_tree, serves_only_what_the_others_bits_let_a_reader_reach) {
  using outcome = lookup_outcome;
  using refusal = reader_refusal;
  // A closed folder reads as not_readable when the path ends at it and as folder_closed when the
  // path goes on. In the second case the place is the folder itself, so diary.txt, which is there,
  // and diarx.txt, which is not, get the same answer.
  const reader_case cases[] = {
      {"a_file_in_an_open_folder", {"open", "note.txt"}, outcome::found, refusal::missing, "", ""},
      {"a_file_in_a_folder_others_may_only_enter",
       {"entered", "file.txt"},
       outcome::found,
       refusal::missing,
       "",
       ""},
      {"a_near_name_from_an_open_folder",
       {"open", "noet.txt"},
       outcome::not_served,
       refusal::missing,
       "/open/noet.txt",
       "/open/note.txt"},
      // The only name near is one a reader is not served.
      {"no_near_name_others_may_not_read",
       {"open", "drafts.txt"},
       outcome::not_served,
       refusal::missing,
       "/open/drafts.txt",
       ""},
      {"a_file_others_may_not_read",
       {"private.txt"},
       outcome::not_served,
       refusal::not_readable,
       "/private.txt",
       ""},
      {"a_readable_file_in_a_closed_folder",
       {"closed", "diary.txt"},
       outcome::not_served,
       refusal::folder_closed,
       "/closed",
       ""},
      {"a_missing_file_in_a_closed_folder",
       {"closed", "diarx.txt"},
       outcome::not_served,
       refusal::folder_closed,
       "/closed",
       ""},
      {"a_closed_folder", {"closed"}, outcome::not_served, refusal::not_readable, "/closed", ""},
      {"a_folder_others_may_only_enter",
       {"entered"},
       outcome::not_served,
       refusal::not_readable,
       "/entered",
       ""},
      // The folder cannot be listed, so nothing in it is suggested.
      {"no_near_name_from_a_folder_others_may_not_list",
       {"entered", "fil.txt"},
       outcome::not_served,
       refusal::missing,
       "/entered/fil.txt",
       ""},
      {"a_near_name_a_reader_is_served",
       {"pubic.txt"},
       outcome::not_served,
       refusal::missing,
       "/pubic.txt",
       "/public.txt"},
      // The owner is told of their folder by the path the link led to.
      {"a_closed_folder_through_a_link",
       {"way", "diary.txt"},
       outcome::not_served,
       refusal::folder_closed,
       "/closed",
       ""},
      {"a_file_others_may_not_read_through_a_link",
       {"private-link.txt"},
       outcome::not_served,
       refusal::not_readable,
       "/private-link.txt",
       ""},
      // A link is offered by no one, though it leads where a reader is served.
      {"no_near_name_of_a_link",
       {"notes.tx"},
       outcome::not_served,
       refusal::missing,
       "/notes.tx",
       ""},
  };
  for (const reader_case& c : cases) {
    const looked_up_path found = look_up(top_, c.path, near_names_);
    EXPECT_EQ(found.outcome, c.outcome) << c.name;
    if (c.outcome == outcome::not_served) {
      EXPECT_EQ(found.refusal, c.refusal) << c.name;
      EXPECT_EQ(found.where, c.where) << c.name;
    }
    EXPECT_EQ(found.near, c.near) << c.name;
  }
}

// From a menu's folder that a reader reaches, the answers are the top's.
TEST_F(reader_tree, finds_the_same_from_a_menus_own_folder) {
  const folder_handle open = top_.open_subfolder("open");
  ASSERT_TRUE(open.is_open());
  // One file that is served, one near miss, one file of mode 0600, and the folder itself, where no
  // part is left to look up.
  const names paths[] = {
      {"open", "note.txt"}, {"open", "noet.txt"}, {"open", "draft.txt"}, {"open"}};
  for (const names& path : paths) {
    const looked_up_path from_top = look_up(top_, path, near_names_);
    const looked_up_path from_below = look_up_below(top_, path, open, 1, near_names_);
    EXPECT_EQ(from_below.outcome, from_top.outcome) << path.back();
    EXPECT_EQ(from_below.refusal, from_top.refusal) << path.back();
    EXPECT_EQ(from_below.where, from_top.where) << path.back();
    EXPECT_EQ(from_below.near, from_top.near) << path.back();
  }
}

// A top others may not enter serves nothing; one they may enter but not
// list serves what they may read in it, but not itself.
TEST_F(reader_tree, a_top_others_may_not_list_serves_no_menu_of_its_own) {
  ASSERT_EQ(chmod(top_path_.c_str(), 0711), 0);
  // Opened anew after the change of mode, as the fixture's handle was opened while the top was
  // still 0755.
  const folder_handle entered = folder_handle::open_named(top_path_);
  EXPECT_EQ(look_up(entered, {"public.txt"}, near_names_).outcome, lookup_outcome::found);
  // An empty path stands for the top itself.
  const looked_up_path itself = look_up(entered, {}, near_names_);
  EXPECT_EQ(itself.outcome, lookup_outcome::not_served);
  EXPECT_EQ(itself.refusal, reader_refusal::not_readable);
  // A refused path still tells that a folder is there, so a caller can tell the kinds apart
  // without its being served.
  EXPECT_TRUE(itself.leads_to_a_folder());
  ASSERT_EQ(chmod(top_path_.c_str(), 0700), 0);
  const folder_handle closed = folder_handle::open_named(top_path_);
  // The refusal comes before any part of the path is looked at, so the place is "/" in all three.
  // "pubic.txt" would be offered "/public.txt" if the top were open.
  for (const names& path : {names{}, names{"public.txt"}, names{"pubic.txt"}}) {
    const looked_up_path found = look_up(closed, path, near_names_);
    EXPECT_EQ(found.outcome, lookup_outcome::not_served);
    EXPECT_EQ(found.refusal, reader_refusal::folder_closed);
    EXPECT_EQ(found.where, "/");
    EXPECT_EQ(found.near, "");
  }
}

TEST(reader_access, tells_only_a_user_of_what_they_own) {
  EXPECT_TRUE(may_be_told_why(1000, 1000));
  EXPECT_FALSE(may_be_told_why(1000, 1001));
  EXPECT_FALSE(may_be_told_why(1000, 0));
  // Being the same user is not enough when that user is root: a check run as root gives no
  // reasons, even for root's own files.
  EXPECT_FALSE(may_be_told_why(0, 0));
}

TEST(reader_access, reads_the_others_bits_as_a_server_does) {
  struct bits_case {
    file_type type;
    unsigned mode;
    bool enter;
    bool list;
    bool served;
  };
  // The last octal digit decides. A folder must grant both reading and entering to be listed or
  // served, so 0754, whose 4 is reading alone, gives nothing and 0711 only entering. For a file
  // reading is enough, whatever the group has: 0604 is served and 0640 is not.
  const bits_case cases[] = {
      {file_type::directory, 0755, true, true, true},
      {file_type::directory, 0711, true, false, false},
      {file_type::directory, 0754, false, false, false},
      {file_type::directory, 0700, false, false, false},
      {file_type::regular, 0644, false, false, true},
      {file_type::regular, 0640, false, false, false},
      {file_type::regular, 0604, false, false, true},
  };
  for (const bits_case& c : cases) {
    file_facts facts;
    facts.type = c.type;
    facts.mode = c.mode;
    EXPECT_EQ(others_may_enter(facts), c.enter) << std::oct << c.mode;
    EXPECT_EQ(others_may_list(facts), c.list) << std::oct << c.mode;
    EXPECT_EQ(served_to_others(facts), c.served) << std::oct << c.mode;
  }
}

// A folder's names are read the first time a name is missing from it, and
// kept for the run: a file made there later is not offered, however the
// folder is reached.
TEST_F(site_tree, reads_the_names_of_a_folder_once_per_run) {
  // The missing name makes the lookup list the folder, which fills the memo.
  EXPECT_EQ(look_up(top_, {"software", "NEWS.tx"}, near_names_).near, "/software/NEWS.txt");
  const std::size_t bytes = near_names_.bytes();
  EXPECT_GT(bytes, 0U);
  make_file("top/software/BUILD.txt");
  EXPECT_EQ(look_up(top_, {"software", "BUILD.tx"}, near_names_).near, "");
  // programs leads to the same folder, and the names are kept by the folder's identity, not by the
  // path to it. The unchanged byte count shows that no second entry was made.
  EXPECT_EQ(look_up(top_, {"programs", "BUILD.tx"}, near_names_).near, "");
  EXPECT_EQ(near_names_.bytes(), bytes);
  // A new memo does offer the file, so the name was near enough, and the empty answers above came
  // from the names kept.
  folder_names afresh;
  EXPECT_EQ(look_up(top_, {"software", "BUILD.tx"}, afresh).near, "/software/BUILD.txt");
}

// The device is always 1, so the number alone tells these made-up folders apart.
folder_identity folder_number(unsigned long long inode) {
  return {1, inode};
}

// Makes a lister of count names of the given length. It adds to the caller's counter through a
// reference, so the counter has to outlive the lister.
folder_names::lister names_listed(std::size_t count, std::size_t length, int& listings) {
  return [count, length, &listings](std::vector<std::string>& names) {
    ++listings;
    for (std::size_t index = 0; index < count; ++index) {
      std::string name = std::to_string(index);
      // Padding gives an exact length and leaves the names distinct: with length 10, index 3
      // becomes a 3 followed by nine x's.
      name.resize(length, 'x');
      names.push_back(name);
    }
    return true;
  };
}

TEST(folder_names, lists_each_folder_once_on_any_number_of_threads) {
  folder_names memo;
  std::atomic<int> listings{0};
  const folder_names::lister list = [&listings](std::vector<std::string>& names) {
    ++listings;
    // Long enough that the others come asking meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    names = {"software", "about.txt"};
    return true;
  };
  std::vector<std::thread> threads;
  std::vector<const name_index*> answers(8);
  for (const name_index*& answer : answers) {
    threads.emplace_back(
        [&memo, &list, &answer] { answer = memo.names_of(folder_number(1), list); });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(listings, 1);
  ASSERT_NE(answers[0], nullptr);
  // The pointers are equal, not just the names: all the threads share one index that belongs to
  // the memo.
  EXPECT_EQ(answers, std::vector<const name_index*>(8, answers[0]));
  EXPECT_EQ(near_name("softwar", *answers[0]), "software");
}

// One call to the memo: which folder is asked for, what a listing of it would give, and whether an
// index comes back.
struct asked_folder {
  unsigned long long folder;
  std::size_t names;
  std::size_t name_length;
  bool offered;
};

// The two limits a memo is made with, the calls made to it in order, and how many listings they
// cause in all.
struct bounds_case {
  const char* name;
  std::size_t most_bytes;
  std::size_t most_bytes_of_a_folder;
  std::vector<asked_folder> asked;
  int listings;
};

// Where the names would take more than is left them, a folder offers none,
// and is still listed only once; once even the room to remember that is
// taken, a new folder is not listed at all.
TEST(folder_names, offer_nothing_from_a_folder_past_the_memory_left_them) {
  // Ten names of ten letters, so 100 letters in total. The cases are built from this size, so
  // their limits are met exactly and one name or one letter more goes over.
  const std::size_t ten_of_ten = name_index::bytes_for(10, 100);
  const std::size_t one_folder = folder_names::bytes_of_a_folder + ten_of_ten;
  // In past_what_is_left, folder 1 takes one_folder and leaves just bytes_of_a_folder. That is
  // enough to remember that folder 2 was listed but not to keep its names, so its second call
  // lists nothing. In the last case nothing is left after folder 1, and folder 2 is never listed.
  const bounds_case cases[] = {
      {"within_both_bounds",
       10 * one_folder,
       ten_of_ten,
       {{1, 10, 10, true}, {2, 10, 10, true}, {1, 10, 10, true}},
       2},
      {"one_name_too_many_for_a_folder",
       10 * one_folder,
       ten_of_ten,
       {{1, 11, 10, false}, {1, 11, 10, false}, {2, 10, 10, true}},
       2},
      {"a_letter_too_many_for_a_folder", 10 * one_folder, ten_of_ten, {{1, 10, 11, false}}, 1},
      {"past_what_is_left",
       one_folder + folder_names::bytes_of_a_folder,
       ten_of_ten,
       {{1, 10, 10, true}, {2, 10, 10, false}, {2, 10, 10, false}, {1, 10, 10, true}},
       2},
      {"no_room_left_to_remember_a_folder",
       one_folder,
       ten_of_ten,
       {{1, 10, 10, true}, {2, 1, 1, false}, {2, 1, 1, false}},
       1},
  };
  for (const bounds_case& c : cases) {
    folder_names memo(c.most_bytes, c.most_bytes_of_a_folder);
    int listings = 0;
    for (const asked_folder& asked : c.asked) {
      const name_index* names = memo.names_of(
          folder_number(asked.folder), names_listed(asked.names, asked.name_length, listings));
      EXPECT_EQ(names != nullptr, asked.offered) << c.name << ", folder " << asked.folder;
      if (names != nullptr) {
        EXPECT_EQ(names->size(), asked.names) << c.name;
      }
    }
    EXPECT_EQ(listings, c.listings) << c.name;
    // The bound holds for what is counted after refusals too, not only where all the names fitted.
    EXPECT_LE(memo.bytes(), c.most_bytes) << c.name;
  }
}

// Those waiting for a folder's names are told, and it is not listed again.
TEST(folder_names, offer_nothing_from_a_folder_that_cannot_be_listed) {
  folder_names memo;
  int listings = 0;
  const folder_names::lister fails = [&listings](std::vector<std::string>&) {
    ++listings;
    return false;
  };
  // The return type is spelled out because a body that only throws would be taken to return void,
  // which does not fit a lister that returns bool.
  const folder_names::lister runs_out = [&listings](std::vector<std::string>&) -> bool {
    ++listings;
    throw std::bad_alloc();
  };
  EXPECT_EQ(memo.names_of(folder_number(1), fails), nullptr);
  EXPECT_EQ(memo.names_of(folder_number(1), fails), nullptr);
  // The exception does not reach the caller: running out of memory gives null, just as a lister
  // that returns false does.
  EXPECT_EQ(memo.names_of(folder_number(2), runs_out), nullptr);
  EXPECT_EQ(memo.names_of(folder_number(2), runs_out), nullptr);
  EXPECT_EQ(listings, 2);
}

// Facts as a walk would have them. The device is 1 here as well, so that an identity such as {1,
// 3} given to mark_linked means the folder numbered 3.
file_facts folder_numbered(unsigned long long inode) {
  file_facts facts;
  facts.type = file_type::directory;
  facts.device = 1;
  facts.inode = inode;
  return facts;
}

// Tops are visited with needs_a_link false, since a reader can start there; the folders below them
// need a link to be found.
site_folders::visit visit_of(const folder_path& path, std::size_t top, bool needs_a_link) {
  site_folders::visit visit;
  visit.path = path;
  visit.top = top;
  visit.needs_a_link = needs_a_link;
  return visit;
}

std::vector<std::string> texts_of(const std::vector<folder_path>& paths) {
  std::vector<std::string> texts;
  for (const folder_path& path : paths) {
    texts.push_back(path.text());
  }
  return texts;
}

TEST(site_folders, tell_the_folders_read_that_no_link_leads_to_in_walk_order) {
  site_folders folders;
  folder_paths paths;
  const folder_path site = paths.add_top("site");
  // Hands the path back as well, so that keeping it fits inside the call that records the visit.
  const auto kept = [&paths](const folder_path& path) {
    paths.keep(path);
    return path;
  };
  EXPECT_TRUE(folders.first_visit(folder_numbered(1), visit_of(kept(site), 0, false)));
  EXPECT_TRUE(
      folders.first_visit(folder_numbered(5), visit_of(kept(paths.add_below(site, "b")), 0, true)));
  EXPECT_TRUE(
      folders.first_visit(folder_numbered(3), visit_of(kept(paths.add_below(site, "c")), 0, true)));
  EXPECT_TRUE(
      folders.first_visit(folder_numbered(4), visit_of(kept(paths.add_below(site, "d")), 0, true)));
  const folder_path other = kept(paths.add_top("other"));
  EXPECT_TRUE(folders.first_visit(folder_numbered(2), visit_of(other, 1, false)));
  // Folder 5 is met again from the second top. The visit is turned down, and the first one, site/b
  // below top 0, stays the one on record.
  EXPECT_FALSE(folders.first_visit(folder_numbered(5),
                                   visit_of(paths.add_below(other, "b again"), 1, true)));
  // Linked before the walk gets there.
  folders.mark_linked({1, 6});
  EXPECT_TRUE(folders.first_visit(folder_numbered(6),
                                  visit_of(kept(paths.add_below(other, "e")), 1, true)));
  folders.mark_linked({1, 3});
  // Of the six folders, 1 and 2 need no link, 3 and 6 are linked, and 4 is left out here as
  // unread. Only 5, which is site/b, remains to be told.
  for (unsigned long long inode = 1; inode <= 6; ++inode) {
    if (inode != 4) {
      folders.mark_menu_read(folder_numbered(inode));
    }
  }
  EXPECT_EQ(folders.first_visit_of(folder_numbered(5)).top, 0U);
  EXPECT_EQ(folders.first_visit_of(folder_numbered(5)).path.text(), "site/b");
  EXPECT_EQ(folders.first_visit_of(folder_numbered(2)).top, 1U);
  // A folder never visited answers with an empty path.
  EXPECT_TRUE(folders.first_visit_of(folder_numbered(7)).path.empty());
  // Site/d's menu was not read, so its links are not known.
  EXPECT_EQ(texts_of(folders.unlinked()), std::vector<std::string>{"site/b"});
}

// Menus checked on several threads at once over one site, as a run does:
// the counts, the marks and the memo are shared.
TEST_F(site_tree, menus_on_several_threads_share_the_counts_and_marks) {
  site_folders folders;
  const file_facts software = facts_of_path("top/software");
  folder_paths paths;
  const folder_path top = paths.add_top(top_path_);
  ASSERT_TRUE(folders.first_visit(top_.facts(), visit_of(top, 0, false)));
  // Software needs a link and its menu counts as read, so it would be told as unlinked unless the
  // menus below lead to it.
  ASSERT_TRUE(folders.first_visit(software, visit_of(paths.add_below(top, "software"), 0, true)));
  folders.mark_menu_read(software);
  site_links links(own_hosts({}, ""));
  ASSERT_EQ(links.add_top(top_, top_path_), 0U);
  const std::string menu =
      "host localhost\nname=A\ntype=0\npath=/about.txt\nname=B\ntype=1\npath=/programs\n"
      "name=C\ntype=0\npath=/softwar/NEWS.txt\nname=D\ntype=1\npath=/\n"
      "name=E\ntype=1\npath=/\nhost=gopher.floodgap.com\n";
  std::vector<std::thread> threads;
  std::vector<std::string> texts(6);
  for (std::string& text : texts) {
    threads.emplace_back([&links, &menu, &text] {
      // Each thread has its own listener, source and sink, and shares only links. The 0 is the
      // number that add_top gave.
      menu_links listener(links, 0);
      string_source source(menu);
      testing::string_sink cache;
      const check_report report = check_menu(source, cache, &listener);
      for (const finding& found : report.findings) {
        text += std::to_string(found.line) + ": " + found.text + "\n";
      }
      // The listener has its counts only once check_menu is done, so they are added to the shared
      // totals after it.
      links.count_menu(listener.followed(), listener.not_followed());
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  const std::string expected =
      "8: the item \"C\" links to \"/softwar/NEWS.txt\", which a reader cannot be served; did "
      "you mean \"/software\"?\n";
  EXPECT_EQ(texts, std::vector<std::string>(6, expected));
  // Six threads read one menu each: 6 times 4 links followed is 24, and 6 times 1 not followed is
  // 6.
  EXPECT_EQ(links.menus_read(), 6U);
  EXPECT_EQ(links.followed(), 24U);
  EXPECT_EQ(links.not_followed(), 6U);
  // As a run does once every menu is read.
  for (const folder_identity& linked : links.linked_folders()) {
    folders.mark_linked(linked);
  }
  EXPECT_TRUE(folders.unlinked().empty());
}

}  // namespace
}  // namespace dirbake
