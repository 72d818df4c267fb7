// The one way down: a named folder reached with every link on the way
// judged by the owner rule, steps below a folder that follow no link, and
// files opened only once what was opened has been judged.

#include "io/descent.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using dirbake::descent_stop;
using dirbake::file_access;
using dirbake::file_facts;
using dirbake::folder_handle;
using dirbake::folder_identity;
using dirbake::named_folder;

// These ids go to chown and lchown as plain numbers, for user and group alike, so alice and bob
// need no account on the machine.
constexpr unsigned root = 0;
constexpr unsigned alice = 65534;
constexpr unsigned bob = 65533;

TEST(owner_rule, a_link_leads_only_where_its_owner_may_lead) {
  struct step {
    unsigned link_owner;
    unsigned target_owner;
    unsigned runner;
    bool allowed;
  };
  // Rows read link owner, target owner, runner, verdict. {alice, bob, root, false} is alice's link
  // to something of bob's, met in a run by root, and is refused; with alice herself as the runner
  // the same link passes.
  const step steps[] = {
      // Root's links lead anywhere, for any runner.
      {root, alice, root, true},
      {root, bob, alice, true},
      // A user's links lead to what that user owns.
      {alice, alice, root, true},
      {alice, root, root, false},
      {alice, bob, root, false},
      // The runner's own links keep their freedom.
      {alice, root, alice, true},
      {alice, bob, alice, true},
      // Another user's link, in a run by a third.
      {bob, alice, alice, false},
      {bob, bob, alice, true},
  };
  for (const step& each : steps) {
    EXPECT_EQ(dirbake::link_may_lead_to(each.link_owner, each.target_owner, each.runner),
              each.allowed)
        << "link of " << each.link_owner << " to what " << each.target_owner << " owns, run by "
        << each.runner;
  }
}

// A folder under /tmp that lives as long as the object and goes with all it holds. Names are
// relative to its top, and a parent has to be made before what it holds. A failed ASSERT in a
// helper returns from that helper alone: the failure is recorded and the test goes on.
class scratch_tree {
 public:
  scratch_tree() {
    std::string pattern = "/tmp/dirbake-descent-XXXXXX";
    // mkdtemp writes the chosen name over the X's in pattern's own buffer, so pattern is the
    // finished path once the call returns.
    top_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
    // mkdtemp gives the folder mode 0700; 0755 lets users other than its owner enter and list it.
    chmod(top_.c_str(), 0755);
  }
  ~scratch_tree() {
    // rm -r takes away a link itself and not what it leads to, so loops and links out of a folder
    // go like plain entries.
    const std::string command = "rm -rf '" + top_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  std::string at(const std::string& name) const { return top_ + "/" + name; }
  void folder(const std::string& name, unsigned owner, unsigned mode = 0755) const {
    // The mode passes through the umask, which can take bits away but never add them.
    ASSERT_EQ(mkdir(at(name).c_str(), mode), 0) << name;
    ASSERT_EQ(chown(at(name).c_str(), owner, owner), 0) << name;
  }
  void file(const std::string& name, unsigned owner, unsigned mode = 0644) const {
    // O_EXCL makes a name laid down twice fail here instead of reopening the first file.
    const int number = open(at(name).c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
    ASSERT_GE(number, 0) << name;
    ASSERT_EQ(write(number, "name=A\n", 7), 7);
    close(number);
    ASSERT_EQ(chown(at(name).c_str(), owner, owner), 0) << name;
  }
  void link(const std::string& name, const std::string& text, unsigned owner) const {
    ASSERT_EQ(symlink(text.c_str(), at(name).c_str()), 0) << name;
    // lchown sets the owner of the link itself, which is what the owner rule judges. chown would
    // follow the link: it would change the owner of what "alice/to_secret" leads to, and fail on
    // "alice/loop" and "alice/dangling".
    ASSERT_EQ(lchown(at(name).c_str(), owner, owner), 0) << name;
  }
  folder_identity identity(const std::string& name) const {
    // stat follows links, and device and inode together name a folder whatever path led to it. A
    // folder reached through links therefore compares equal to the same folder reached by its
    // plain path.
    struct stat status;
    EXPECT_EQ(stat(at(name).c_str(), &status), 0) << name;
    return {static_cast<unsigned long long>(status.st_dev),
            static_cast<unsigned long long>(status.st_ino)};
  }

 private:
  std::string top_;
};

// The tree of two users and root: alice's site, her links within it and
// out of it, bob's site, and a folder only root may read.
void lay_down_homes(const scratch_tree& tree) {
  tree.folder("secret", root, 0700);
  tree.file("secret/menu", root, 0600);
  tree.folder("alice", alice);
  tree.folder("alice/site", alice);
  tree.folder("alice/site/sub", alice);
  tree.file("alice/site/file", alice);
  tree.folder("bob", bob);
  tree.folder("bob/site", bob);
  // A relative link text counts from the folder that holds the link: "site" in alice is
  // alice/site, and "../secret" is the secret folder beside alice.
  tree.link("alice/own", "site", alice);
  tree.link("alice/own_absolute", tree.at("alice/site"), alice);
  tree.link("alice/chain", "own", alice);
  tree.link("alice/to_secret", "../secret", alice);
  tree.link("alice/to_secret_absolute", tree.at("secret"), alice);
  tree.link("alice/to_bob", "../bob/site", alice);
  tree.link("alice/chain_out", "to_secret", alice);
  // Step by step: own leads to alice/site, the first ".." to alice, the second to the top of the
  // tree, and secret is then root's. The link starts within alice's own folders, so judging its
  // first step alone would let it through.
  tree.link("alice/own_then_out", "own/../../secret", alice);
  tree.link("alice/loop", "loop", alice);
  tree.link("alice/dangling", "nowhere", alice);
  tree.link("alice/to_file", "site/file", alice);
  tree.link("roots_link", "alice/site", root);
  // Root's link may lead to alice's link, but that link is then judged by its own owner, alice,
  // and may not go on to secret.
  tree.link("roots_link_to_alices_way_out", "alice/to_secret", root);
}

// One path to open and the outcome expected. The path is relative to the top of the tree; error is
// an errno value beside cannot_open and 0 beside the other stops.
struct named_case {
  const char* name;
  const char* path;
  unsigned runner;
  // What the folder reached must be, or empty where none is.
  const char* reached;
  descent_stop stop;
  int error;
};

// gtest prints a parameter through this operator; without it a failure would show the raw bytes of
// the struct.
std::ostream& operator<<(std::ostream& out, const named_case& c) {
  return out << c.name;
}

// The runner is just an argument: the process itself stays root, so these rows test the owner rule
// and not the kernel's permission checks. "alice/to_bob" shows the rule's three sides: refused for
// root, followed for alice who owns the link, and refused for bob although the target is his.
const named_case named_cases[] = {
    {"a_plain_path", "alice/site/sub", root, "alice/site/sub", descent_stop::none, 0},
    {"dots_on_the_way", "alice/./site/../site/sub/", root, "alice/site/sub", descent_stop::none, 0},
    {"a_users_link_within_their_own", "alice/own", root, "alice/site", descent_stop::none, 0},
    {"a_users_absolute_link_to_their_own", "alice/own_absolute", root, "alice/site",
     descent_stop::none, 0},
    {"a_link_to_a_link_of_the_same_user", "alice/chain/sub", root, "alice/site/sub",
     descent_stop::none, 0},
    {"a_users_link_to_roots_folder", "alice/to_secret", root, "",
     descent_stop::link_of_another_owner, 0},
    {"a_users_absolute_link_to_roots_folder", "alice/to_secret_absolute", root, "",
     descent_stop::link_of_another_owner, 0},
    {"a_users_link_to_another_users_folder", "alice/to_bob", root, "",
     descent_stop::link_of_another_owner, 0},
    {"a_users_link_to_a_users_link_out", "alice/chain_out", root, "",
     descent_stop::link_of_another_owner, 0},
    {"a_users_link_that_climbs_out_through_their_own", "alice/own_then_out", root, "",
     descent_stop::link_of_another_owner, 0},
    {"roots_link_into_a_users_site", "roots_link", root, "alice/site", descent_stop::none, 0},
    {"roots_link_to_a_users_link_out", "roots_link_to_alices_way_out", root, "",
     descent_stop::link_of_another_owner, 0},
    {"the_runners_own_link_leads_anywhere", "alice/to_bob", alice, "bob/site", descent_stop::none,
     0},
    {"another_users_link_in_a_users_run", "alice/to_bob", bob, "",
     descent_stop::link_of_another_owner, 0},
    {"a_loop", "alice/loop", root, "", descent_stop::cannot_open, ELOOP},
    {"a_link_to_nothing", "alice/dangling", root, "", descent_stop::cannot_open, ENOENT},
    {"a_link_to_a_file", "alice/to_file", root, "", descent_stop::cannot_open, ENOTDIR},
    {"a_file", "alice/site/file", root, "", descent_stop::cannot_open, ENOTDIR},
    {"nothing_there", "alice/none", root, "", descent_stop::cannot_open, ENOENT},
};

class named_descent : public ::testing::TestWithParam<named_case> {};

TEST_P(named_descent, reaches_the_folder_or_says_why_not) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "laying down files of other owners needs root";
  }
  const named_case& c = GetParam();
  const scratch_tree tree;
  lay_down_homes(tree);
  const named_folder named = dirbake::open_named_folder(tree.at(c.path), c.runner);
  EXPECT_EQ(named.stop, c.stop);
  EXPECT_EQ(named.error, c.error);
  // An empty reached stands for a row in which no folder may come back open.
  EXPECT_EQ(named.folder.is_open(), c.reached[0] != '\0');
  if (named.folder.is_open()) {
    EXPECT_EQ(dirbake::identity_of(named.folder), tree.identity(c.reached));
  }
  // A refusal text is expected for the owner rule alone. A folder that cannot be opened leaves it
  // empty and tells its reason through error.
  EXPECT_EQ(named.refusal().empty(), c.stop != descent_stop::link_of_another_owner);
}

INSTANTIATE_TEST_SUITE_P(table, named_descent, ::testing::ValuesIn(named_cases),
                         [](const ::testing::TestParamInfo<named_case>& info) {
                           // gtest builds the test's name from this, so row names must be unique
                           // and hold nothing but letters, digits and underscores.
                           return std::string(info.param.name);
                         });

TEST(named_descent, a_relative_path_starts_at_the_current_folder_and_checks_what_was_seen) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "laying down files of other owners needs root";
  }
  const scratch_tree tree;
  lay_down_homes(tree);
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  // The current folder belongs to the whole process. The openings below do not end the test on
  // failure, so the way back is reached before the ASSERTs on their results.
  ASSERT_EQ(chdir(tree.at("alice").c_str()), 0);
  // An empty path names the current folder itself, here alice.
  const named_folder here = dirbake::open_named_folder("", root);
  const named_folder own = dirbake::open_named_folder("own", root);
  const folder_identity seen = tree.identity("alice/site/sub");
  const named_folder expected = dirbake::open_named_folder("site/sub", root, &seen);
  // site can be opened and no link is in the way, but seen is the identity of site/sub, so the
  // identity check alone must turn it down.
  const named_folder other = dirbake::open_named_folder("site", root, &seen);
  ASSERT_EQ(chdir(before), 0);
  ASSERT_TRUE(here.folder.is_open());
  EXPECT_EQ(dirbake::identity_of(here.folder), tree.identity("alice"));
  ASSERT_TRUE(own.folder.is_open());
  EXPECT_EQ(dirbake::identity_of(own.folder), tree.identity("alice/site"));
  EXPECT_TRUE(expected.folder.is_open());
  EXPECT_FALSE(other.folder.is_open());
  EXPECT_EQ(other.stop, descent_stop::not_the_folder_seen);
}

// A folder that may be entered but not listed still holds files to reach.
TEST(named_descent, opens_a_folder_that_may_be_entered_but_not_listed) {
  const scratch_tree tree;
  ASSERT_EQ(mkdir(tree.at("closed").c_str(), 0711), 0);
  ASSERT_EQ(mkdir(tree.at("closed/inside").c_str(), 0755), 0);
  // No owner is changed in this test, so it needs no root: whoever runs it owns the folders and is
  // also the runner.
  const named_folder closed = dirbake::open_named_folder(tree.at("closed"), geteuid());
  ASSERT_TRUE(closed.folder.is_open());
  EXPECT_EQ(closed.folder.look("inside").type, dirbake::file_type::directory);
}

TEST(descend, goes_down_without_following_links_and_checks_what_was_seen) {
  const scratch_tree tree;
  ASSERT_EQ(mkdir(tree.at("a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(tree.at("a/b").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(tree.at("elsewhere").c_str(), 0755), 0);
  ASSERT_EQ(symlink("../elsewhere", tree.at("a/link").c_str()), 0);
  const folder_handle top = folder_handle::open_named(tree.at(""));
  ASSERT_TRUE(top.is_open());

  const folder_handle below = dirbake::descend(top, {"a", "b"});
  ASSERT_TRUE(below.is_open());
  EXPECT_EQ(dirbake::identity_of(below), tree.identity("a/b"));

  // The link leads to a folder that exists, so what fails here is the step through a link and not
  // a missing target.
  EXPECT_FALSE(dirbake::descend(top, {"a", "link"}).is_open());

  // One identity for each step, in the order of the steps.
  const folder_identity seen[] = {tree.identity("a"), tree.identity("a/b")};
  EXPECT_TRUE(dirbake::descend(top, {"a", "b"}, seen).is_open());
  // The first step matches and the second does not, which shows that the check goes on below the
  // first folder.
  const folder_identity other[] = {tree.identity("a"), tree.identity("elsewhere")};
  EXPECT_FALSE(dirbake::descend(top, {"a", "b"}, other).is_open());

  // With no steps to take, the result is the starting folder.
  EXPECT_EQ(dirbake::identity_of(dirbake::descend(top, {})), dirbake::identity_of(top));
}

// Counts the times a file was opened, as inotify tells of them.
class open_counter {
 public:
  // The watch counts opens from here on, so the counter has to be made before the opens it should
  // see.
  explicit open_counter(const std::string& path) : notifier_(inotify_init1(IN_NONBLOCK)) {
    EXPECT_GE(inotify_add_watch(notifier_, path.c_str(), IN_OPEN), 0) << path;
  }
  ~open_counter() { close(notifier_); }
  // Reading takes the events out of the queue, so each call counts only what came since the last
  // one.
  int opens() const {
    int count = 0;
    // The buffer is read as inotify_event structs and must be aligned like one.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      // The notifier does not block: an empty queue makes read return -1, which ends the count.
      const ssize_t got = read(notifier_, buffer, sizeof buffer);
      if (got <= 0) {
        return count;
      }
      for (ssize_t at = 0; at < got;) {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + at);
        count += (event->mask & IN_OPEN) != 0 ? 1 : 0;
        // Events vary in length: len bytes of name follow the fixed part, and the next event
        // starts after them.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int notifier_;
};

bool accept_any(const file_facts&) {
  return true;
}

// Both ways a file is opened: through the place, and, where there is no
// place to open it through, by name.
TEST(open_judged_file, opens_only_a_regular_file_that_is_accepted) {
  const scratch_tree tree;
  // Opening a FIFO to read would normally wait for a writer, so it must be turned away before it
  // is opened.
  ASSERT_EQ(mkfifo(tree.at("fifo").c_str(), 0644), 0);
  const int file = open(tree.at("file").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, "bytes", 5), 5);
  close(file);
  ASSERT_EQ(symlink("file", tree.at("link").c_str()), 0);
  ASSERT_EQ(symlink("fifo", tree.at("link_to_fifo").c_str()), 0);
  const folder_handle folder = folder_handle::open_named(tree.at(""));
  ASSERT_TRUE(folder.is_open());
  using opener = dirbake::descriptor (*)(const folder_handle&, const std::string&, file_access,
                                         bool, const dirbake::file_judge&);
  // Both functions take the same arguments and must pass the same checks. The counters are made
  // anew in each round.
  for (const opener open_file : {&dirbake::open_judged_file, &dirbake::open_judged_file_by_name}) {
    const open_counter fifo_opens(tree.at("fifo"));
    const open_counter file_opens(tree.at("file"));

    const dirbake::descriptor read =
        open_file(folder, "file", file_access::read, false, accept_any);
    ASSERT_TRUE(read.is_open());
    char bytes[8];
    EXPECT_EQ(::read(read.number(), bytes, sizeof bytes), 5);
    // Opening to write must leave the five bytes alone: the judge below refuses by that size, and
    // the second round reads them again.
    EXPECT_TRUE(open_file(folder, "file", file_access::write, false, accept_any).is_open());
    // The fourth argument decides about a link as the last name: true follows it here, and false
    // refuses the same link below.
    EXPECT_TRUE(open_file(folder, "link", file_access::read, true, accept_any).is_open());
    // inotify folds opens in a row into one event.
    EXPECT_GE(file_opens.opens(), 1);

    // Cleared so that a value left by an earlier call cannot pass for the one expected.
    errno = 0;
    EXPECT_FALSE(open_file(folder, "link", file_access::read, false, accept_any).is_open());
    EXPECT_FALSE(open_file(folder, "fifo", file_access::read, false, accept_any).is_open());
    EXPECT_EQ(errno, dirbake::file_changed_error);
    EXPECT_FALSE(open_file(folder, "link_to_fifo", file_access::write, true, accept_any).is_open());
    // The file is regular and has five bytes, so the judge's answer is the one reason to refuse
    // it.
    EXPECT_FALSE(open_file(folder, "file", file_access::read, false, [](const file_facts& opened) {
                   return opened.size != 5;
                 }).is_open());
    EXPECT_EQ(errno, dirbake::file_changed_error);
    EXPECT_FALSE(open_file(folder, "none", file_access::read, false, accept_any).is_open());
    EXPECT_EQ(errno, ENOENT);

    EXPECT_EQ(fifo_opens.opens(), 0) << "the FIFO was opened";
    // The file's count is held against open_judged_file alone, which must judge before it opens;
    // the FIFO's count above is held against both.
    if (open_file == &dirbake::open_judged_file) {
      EXPECT_EQ(file_opens.opens(), 0) << "a file not accepted was opened";
    }
  }
}

}  // namespace
