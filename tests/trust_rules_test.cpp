// The rules of whose folder it is, fed facts as a look at an open folder
// would give them: which folders are someone else's, which menus may be
// read, how each kind of cache is written, and what a new cache is given.

#include "site/trust/trust_rules.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using dirbake::cache_plan;
using dirbake::cache_way;
using dirbake::file_facts;
using dirbake::file_type;
using dirbake::file_verdict;
using dirbake::folder_trust;

constexpr unsigned root = 0;
constexpr unsigned alice = 1000;
// Equal to alice's user id, so a mix-up of owner and group would not show for her; the cases where
// the group matters use staff, 50, which matches no user id here.
constexpr unsigned alices_group = 1000;
constexpr unsigned staff = 50;

// Stands for a look that succeeded: error keeps its default, which is what sets it apart from
// absent(). The mode holds only permission bits, since the type travels apart from it, and the
// inode is the same 7 throughout, so no case here can tell two files apart by it.
file_facts facts(file_type type, unsigned owner, unsigned mode = 0644, unsigned long links = 1,
                 unsigned group = alices_group) {
  file_facts made;
  made.type = type;
  made.owner = owner;
  made.group = group;
  made.mode = mode;
  made.links = links;
  made.inode = 7;
  return made;
}

// A look that found nothing, told by ENOENT alone with every other field at its default. It serves
// both as an entry that does not exist yet and as the target of a dangling link.
file_facts absent() {
  file_facts none;
  none.error = ENOENT;
  return none;
}

// Two links are the usual count of a folder without subfolders, its name and its own ".". The
// group defaults to alice's, so a case names one only where the group decides.
file_facts folder_of(unsigned owner, unsigned mode, unsigned group = alices_group) {
  return facts(file_type::directory, owner, mode, 2, group);
}

// What makes a folder someone else's is another owner than the runner, or write permission for
// somebody besides the owner. With 0775 the group decides: group 1000 equals the owner's group
// 1000, so the folder stays one's own, while group 50 does not. With 0755 the same group 50 may
// only read and changes nothing. The sticky bit of 01777 does not make up for write permission for
// all.
TEST(trust_rules, tell_ones_own_folder_from_someone_elses) {
  const struct {
    const char* name;
    file_facts folder;
    unsigned runner;
    // Signed and wider than the ids, so that -1 can stand for an owner without an account. No
    // group then counts as the owner's own, and a group that may write makes the folder someone
    // else's.
    long owners_group;
    bool someone_elses;
  } cases[] = {
      {"ones_own", folder_of(alice, 0755), alice, alices_group, false},
      {"another_owners", folder_of(alice, 0755), root, alices_group, true},
      {"anyone_may_write", folder_of(alice, 0777), alice, alices_group, true},
      {"sticky_but_anyone_may_write", folder_of(alice, 01777), alice, alices_group, true},
      {"the_owners_own_group_may_write", folder_of(alice, 0775), alice, alices_group, false},
      {"another_group_may_write", folder_of(alice, 0775, staff), alice, alices_group, true},
      {"a_group_may_write_and_the_owner_has_no_account", folder_of(alice, 0775), alice, -1, true},
      {"another_group_may_only_read", folder_of(alice, 0755, staff), alice, alices_group, false},
  };
  for (const auto& c : cases) {
    // The last argument is false for a folder named by the user and true for one reached by a
    // walk, the same difference as between own_named() and own_walked().
    const folder_trust trust = dirbake::judge_folder(c.folder, c.runner, c.owners_group, false);
    EXPECT_EQ(trust.someone_elses(), c.someone_elses) << c.name;
    // The owner is carried over in every case, also for a folder of one's own.
    EXPECT_EQ(trust.owner, c.folder.owner) << c.name;
  }
}

// The folder's group is staff in all three calls, so a result of 1000 can only come from the
// owner's account and 50 only from the folder.
TEST(trust_rules, give_a_new_cache_the_group_a_new_file_of_the_owner_would_get) {
  // Without the set-group-ID bit a new file takes the group of the process that makes it, so the
  // owner's group 1000 wins over the folder's 50.
  EXPECT_EQ(
      dirbake::judge_folder(folder_of(alice, 0755, staff), root, alices_group, true).owners_group,
      alices_group);
  // The leading 2 of 02755 is the set-group-ID bit, with which files made in the folder inherit
  // its group, here 50.
  EXPECT_EQ(
      dirbake::judge_folder(folder_of(alice, 02755, staff), root, alices_group, true).owners_group,
      staff);
  // With -1 there is no account to take a group from, so the folder's own group is the fallback
  // even without the set-group-ID bit.
  EXPECT_EQ(dirbake::judge_folder(folder_of(alice, 0755, staff), root, -1, true).owners_group,
            staff);
}

// Root running over alice's folder. Mode 0755 lets nobody else write, so the differing owner is
// the only thing that makes this folder someone else's.
folder_trust someone_elses() {
  return dirbake::judge_folder(folder_of(alice, 0755), root, alices_group, true);
}

// Differs from own_walked() in the last argument alone. Where the two get different answers, as
// for a FIFO, the cause is how the folder was reached and not whose it is.
folder_trust own_named() {
  return dirbake::judge_folder(folder_of(alice, 0755), alice, alices_group, false);
}

folder_trust own_walked() {
  return dirbake::judge_folder(folder_of(alice, 0755), alice, alices_group, true);
}

// Mode 0777 is what Linux reports for symbolic links whatever they lead to, so only the owner of
// the link tells one case from another.
file_facts link_of(unsigned owner) {
  return facts(file_type::link, owner, 0777);
}

// In someone else's folder a menu of another owner is judged by what alice could read: root's file
// with 0644 is used, as all may read it, and with 0600 it is refused. In a folder of one's own
// that was named, root's link to root's 0600 file is used all the same.
TEST(trust_rules, read_a_menu_only_where_its_folders_owner_could) {
  const struct {
    const char* name;
    folder_trust trust;
    file_facts entry;
    // What the link leads to; left at its defaults where the entry is no link, as there is nothing
    // to follow.
    file_facts target;
    file_verdict verdict;
    // Filled for a refusal only. A menu that cannot be opened, such as a folder or a link to
    // nothing, has an empty reason just like one that is used, so the verdict has to be looked at
    // first.
    std::string reason;
  } cases[] = {
      {"the_owners_file",
       someone_elses(),
       facts(file_type::regular, alice),
       {},
       file_verdict::use,
       ""},
      {"the_owners_link_to_the_owners_file", someone_elses(), link_of(alice),
       facts(file_type::regular, alice), file_verdict::use, ""},
      {"the_owners_link_to_roots_file", someone_elses(), link_of(alice),
       facts(file_type::regular, root, 0600), file_verdict::refuse,
       "menu is a link to a file of another owner"},
      {"a_link_of_another_owner", someone_elses(), link_of(root), facts(file_type::regular, alice),
       file_verdict::refuse, "menu is a link of another owner than its folder's"},
      {"a_link_to_nothing", someone_elses(), link_of(alice), absent(), file_verdict::cannot_open,
       ""},
      {"a_fifo",
       someone_elses(),
       facts(file_type::other, alice),
       {},
       file_verdict::refuse,
       "menu is not a regular file"},
      {"a_fifo_in_a_walked_folder_of_ones_own",
       own_walked(),
       facts(file_type::other, alice),
       {},
       file_verdict::refuse,
       "menu is not a regular file"},
      {"a_fifo_in_a_named_folder_of_ones_own",
       own_named(),
       facts(file_type::other, alice),
       {},
       file_verdict::use,
       ""},
      {"a_link_to_a_device_in_a_walked_folder", own_walked(), link_of(alice),
       facts(file_type::other, root), file_verdict::refuse,
       "menu is a link to something that is not a regular file"},
      {"a_folder",
       someone_elses(),
       facts(file_type::directory, alice),
       {},
       file_verdict::cannot_open,
       ""},
      {"a_file_of_another_user_that_all_may_read",
       someone_elses(),
       facts(file_type::regular, root, 0644),
       {},
       file_verdict::use,
       ""},
      {"a_file_of_another_user_that_the_owner_may_not_read",
       someone_elses(),
       facts(file_type::regular, root, 0600),
       {},
       file_verdict::refuse,
       "menu is a file of another owner that the folder's owner may not read"},
      {"roots_link_to_roots_file_in_ones_own_folder", own_named(), link_of(root),
       facts(file_type::regular, root, 0600), file_verdict::use, ""},
  };
  for (const auto& c : cases) {
    const dirbake::menu_verdict verdict = dirbake::judge_menu(c.trust, c.entry, c.target);
    EXPECT_EQ(verdict.verdict, c.verdict) << c.name;
    EXPECT_EQ(verdict.reason, c.reason) << c.name;
  }
}

// The same entry can get different plans by folder: alice's file with 2 links is written in place
// in her own folder but refused in someone else's. Putting a new file in its place would leave the
// other name on the old contents.
TEST(trust_rules, plan_each_kind_of_cache) {
  const struct {
    const char* name;
    folder_trust trust;
    unsigned runner;
    file_facts entry;
    file_facts target;
    cache_way way;
    std::string reason;
    // Expected only for the one link that is followed in someone else's folder, alice's link to
    // alice's own file. A link in one's own folder is written in place without it.
    bool through_link_text;
    // Expected only beside make_new or replace, and not with each of them: a first cache in
    // someone else's folder and root's old cache there both have false, while alice's own plain
    // file has true.
    bool in_place_when_no_new_file;
  } cases[] = {
      {"none_yet", own_named(), alice, absent(), {}, cache_way::make_new, "", false, true},
      {"none_yet_in_someone_elses_folder",
       someone_elses(),
       root,
       absent(),
       {},
       cache_way::make_new,
       "",
       false,
       false},
      {"a_folder",
       own_named(),
       alice,
       facts(file_type::directory, alice),
       {},
       cache_way::cannot_open,
       "",
       false,
       false},
      {"ones_own_plain_file",
       own_named(),
       alice,
       facts(file_type::regular, alice),
       {},
       cache_way::replace,
       "",
       false,
       true},
      {"a_hard_linked_file_of_ones_own",
       own_named(),
       alice,
       facts(file_type::regular, alice, 0644, 2),
       {},
       cache_way::in_place,
       "",
       false,
       false},
      {"another_users_file_in_ones_own_folder",
       own_named(),
       alice,
       facts(file_type::regular, root),
       {},
       cache_way::in_place,
       "",
       false,
       false},
      {"a_link_in_ones_own_folder", own_named(), alice, link_of(alice),
       facts(file_type::regular, root), cache_way::in_place, "", false, false},
      {"a_fifo_in_a_named_folder_of_ones_own",
       own_named(),
       alice,
       facts(file_type::other, alice),
       {},
       cache_way::in_place,
       "",
       false,
       false},
      {"a_fifo_in_a_walked_folder_of_ones_own",
       own_walked(),
       alice,
       facts(file_type::other, alice),
       {},
       cache_way::refuse,
       "cache is not a regular file",
       false,
       false},
      {"the_owners_plain_file",
       someone_elses(),
       root,
       facts(file_type::regular, alice),
       {},
       cache_way::replace,
       "",
       false,
       true},
      {"roots_old_cache",
       someone_elses(),
       root,
       facts(file_type::regular, root),
       {},
       cache_way::replace,
       "",
       false,
       false},
      {"a_hard_link",
       someone_elses(),
       root,
       facts(file_type::regular, alice, 0644, 2),
       {},
       cache_way::refuse,
       "cache has further hard links",
       false,
       false},
      {"a_fifo",
       someone_elses(),
       root,
       facts(file_type::other, alice),
       {},
       cache_way::refuse,
       "cache is not a regular file",
       false,
       false},
      {"the_owners_link_to_the_owners_file", someone_elses(), root, link_of(alice),
       facts(file_type::regular, alice), cache_way::in_place, "", true, false},
      {"the_owners_link_to_roots_file", someone_elses(), root, link_of(alice),
       facts(file_type::regular, root, 0600), cache_way::refuse,
       "cache is a link to a file of another owner", false, false},
      {"a_link_of_another_owner", someone_elses(), root, link_of(root),
       facts(file_type::regular, alice), cache_way::refuse,
       "cache is a link of another owner than its folder's", false, false},
      {"a_link_to_nothing", someone_elses(), root, link_of(alice), absent(), cache_way::refuse,
       "cache is a link to nothing", false, false},
      {"a_link_to_a_hard_linked_file", someone_elses(), root, link_of(alice),
       facts(file_type::regular, alice, 0644, 3), cache_way::refuse,
       "cache is a link to a file with further hard links", false, false},
      {"a_link_to_the_owners_fifo", someone_elses(), root, link_of(alice),
       facts(file_type::other, alice), cache_way::refuse,
       "cache is a link to something that is not a regular file", false, false},
  };
  for (const auto& c : cases) {
    const cache_plan plan = dirbake::plan_cache(c.trust, c.runner, c.entry, c.target);
    EXPECT_EQ(plan.way, c.way) << c.name;
    // The wording tells whether the entry or the target is at fault: "cache has further hard
    // links" is about the entry itself, "cache is a link to a file with further hard links" about
    // what it leads to.
    EXPECT_EQ(plan.reason, c.reason) << c.name;
    EXPECT_EQ(plan.through_link_text, c.through_link_text) << c.name;
    EXPECT_EQ(plan.in_place_when_no_new_file, c.in_place_when_no_new_file) << c.name;
  }
}

TEST(trust_rules, give_a_cache_in_someone_elses_folder_to_its_owner) {
  // The last argument is a group, so root here means group 0. Owner, group and mode all differ
  // from what the new cache is to get.
  const file_facts roots_old_cache = facts(file_type::regular, root, 04755, 1, root);
  const dirbake::cache_attributes replacing =
      dirbake::new_cache_attributes(someone_elses(), &roots_old_cache, 0644);
  EXPECT_EQ(replacing.owner, static_cast<long>(alice));
  EXPECT_EQ(replacing.group, static_cast<long>(alices_group));
  // The mode comes from the old cache and not from the 0644 passed in: 04755 loses its leading 4
  // and leaves 0755.
  EXPECT_EQ(replacing.mode, 0755u) << "no set-user-ID bit on a file given away";

  // A cache that is already alice's keeps its group, 50, whereas root's old cache passes on
  // nothing of its group 0.
  const file_facts owners_old_cache = facts(file_type::regular, alice, 0640, 1, staff);
  EXPECT_EQ(dirbake::new_cache_attributes(someone_elses(), &owners_old_cache, 0644).group,
            static_cast<long>(staff));

  // A null old cache means there is none yet, and then the mode passed in is used as it is.
  const dirbake::cache_attributes new_one =
      dirbake::new_cache_attributes(someone_elses(), nullptr, 0640);
  EXPECT_EQ(new_one.mode, 0640u);
  EXPECT_EQ(new_one.owner, static_cast<long>(alice));

  const dirbake::cache_attributes own = dirbake::new_cache_attributes(own_named(), nullptr, 0664);
  // In one's own folder nothing is given away, and -1 is the value chown(2) takes for leaving an
  // id unchanged.
  EXPECT_EQ(own.owner, -1);
  EXPECT_EQ(own.group, -1);
  EXPECT_EQ(own.mode, 0664u);

  // Both the folder and the file count: root's cache needs a new owner in someone else's folder,
  // but not in a folder of one's own, although its owner differs from alice there too.
  EXPECT_TRUE(dirbake::kept_cache_needs_owner(someone_elses(), roots_old_cache));
  EXPECT_FALSE(dirbake::kept_cache_needs_owner(someone_elses(), owners_old_cache));
  EXPECT_FALSE(dirbake::kept_cache_needs_owner(own_named(), roots_old_cache));
}

}  // namespace
