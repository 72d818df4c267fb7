// The folders a watch looks at because the system does not watch them for
// it: every one where the system tells of no change, and those past the
// watches it may take. Each look is a look at the folder's own entry in its
// parent and at its menu, two calls, and the folder is listed again only
// where its own time of change says that its entries changed.
//
// A round of looks takes in every such folder, a share at each tick, so
// that looking does not hold up what the loop is told meanwhile; and the
// next round begins no sooner than two hundred times as long as the looks
// of the last one took, so that looking at a big site takes at most half a
// percent of a processor, however many folders it has.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "site/trust/file_names.h"
#include "site/watch/site_watch.h"

namespace dirbake {

namespace {

constexpr auto look_tick = std::chrono::milliseconds(100);
constexpr int round_length_per_look_time = 200;

}  // namespace

site_watch::clock::time_point site_watch::next_look() const {
  if (round_tick_ < round_ticks_) {
    return round_start_ + round_length_ * static_cast<long long>(round_tick_) /
                              static_cast<long long>(round_ticks_);
  }
  return next_round_;
}

void site_watch::look_at_folders_due(clock::time_point now) {
  if (tree_.unwatched().empty()) {
    return;
  }
  if (round_tick_ >= round_ticks_) {
    if (now < next_round_) {
      return;
    }
    begin_round(now);
  }
  if (now < next_look()) {
    return;
  }
  ++round_tick_;
  const std::size_t share_end = round_folders_.size() * round_tick_ / round_ticks_;
  const clock::time_point start = clock::now();
  folder_opener opener(tree_);
  for (; round_next_ < share_end; ++round_next_) {
    look_at(round_folders_[round_next_], opener, false);
  }
  opener.close();
  round_cost_ += clock::now() - start;
  if (round_tick_ == round_ticks_) {
    last_round_cost_ = round_cost_;
    next_round_ = round_start_ + round_length_;
  }
}

// The folders of a round are put in walk order once, and again only where
// folders came, went, or were watched or no longer watched since.
void site_watch::begin_round(clock::time_point now) {
  if (!round_folders_made_ || round_folders_made_at_ != tree_.changes()) {
    round_folders_.assign(tree_.unwatched().begin(), tree_.unwatched().end());
    tree_.sort_in_walk_order(round_folders_);
    round_folders_made_at_ = tree_.changes();
    round_folders_made_ = true;
  }
  round_length_ =
      std::max<clock::duration>(interval_, round_length_per_look_time * last_round_cost_);
  // A tick for each folder at most: a few folders are looked at in a few
  // wakings.
  round_ticks_ = std::clamp<std::size_t>(static_cast<std::size_t>(round_length_ / look_tick), 1,
                                         std::max<std::size_t>(1, round_folders_.size()));
  round_tick_ = 0;
  round_next_ = 0;
  round_cost_ = clock::duration::zero();
  round_start_ = now;
  // The system may have watches free again, given up by other programs.
  if (system_full_) {
    system_full_ = false;
    take_back_pending_ = true;
  }
}

// A folder is looked at from its parent, by name; what is seen there only
// tells whether to compile, or to list the folder again, both of which
// reach it by the descent, each step checked. `every_time` looks at a
// watched folder too, and lists it again whatever its time says, as when
// the system lost track of changes.
void site_watch::look_at(const folder_identity& identity, folder_opener& opener, bool every_time) {
  watched_folder* folder = tree_.find(identity);
  if (folder == nullptr || (folder->watched() && !every_time)) {
    return;
  }
  file_facts facts;
  seen_menu menu;
  if (!folder->walked()) {
    const folder_handle& opened = opener.reach(identity);
    if (!opened.is_open()) {
      drop(identity);
      return;
    }
    facts = opened.facts();
    menu = look_at_menu(opened);
  } else {
    const folder_handle& above = opener.reach(*folder->parent);
    // Its parent's own look tells what became of it.
    if (!above.is_open()) {
      return;
    }
    facts = above.look(folder->name);
    if (facts.type != file_type::directory || identity_of(facts) != identity) {
      const expected_folder place{*folder->parent, folder->name};
      drop(identity);
      if (facts.type == file_type::directory && request_.recursive) {
        expect_folder(place.parent, place.name);
      }
      return;
    }
    const link_facts entry =
        above.look_at_entry(folder->name + "/" + std::string(menu_file_name), false);
    menu = seen_menu_of(entry.link, entry.target);
  }
  if (menu != folder->menu) {
    folder->menu = menu;
    schedule_.note(identity, clock::now());
  }
  if (request_.recursive && (every_time || needs_listing(folder->listed, facts.modified))) {
    const folder_handle& opened = opener.reach(identity);
    if (opened.is_open()) {
      list_again(*folder, opened, facts.modified, every_time);
    }
  }
}

// The subfolders not known are taken in, and those gone let go. A watched
// subfolder is not looked at on its own: where another folder took its
// name, it is let go and the other taken in.
void site_watch::list_again(watched_folder& folder, const folder_handle& opened, long long modified,
                            bool every_time) {
  const folder_identity identity = folder.identity;
  std::vector<std::string> names;
  if (!subfolder_names(opened, names)) {
    // A named folder that cannot be listed any more is kept, and looked
    // at again next time.
    if (folder.walked()) {
      drop(identity);
    }
    return;
  }
  folder.listed = listed_now(modified);
  std::vector<folder_identity> gone;
  for (const auto& child : folder.children) {
    if (!std::binary_search(names.begin(), names.end(), child.first)) {
      gone.push_back(child.second);
    }
  }
  for (const folder_identity& each : gone) {
    drop(each);
  }
  for (const std::string& name : names) {
    const watched_folder* known = tree_.child(identity, name);
    if (known == nullptr) {
      expect_folder(identity, name);
    } else if (!every_time && known->watched() &&
               identity_of(opened.look(name)) != known->identity) {
      drop(known->identity);
      expect_folder(identity, name);
    }
  }
}

// Every folder is looked at again, from the named ones down: new ones are
// taken in, those whose menu changed noted, and those not found dropped.
// Lost track of again before the last look ended, the watch begins anew.
void site_watch::look_again() {
  looking_again_ = tree_.all();
  tree_.sort_in_walk_order(looking_again_);
  looking_again_next_ = 0;
  looking_again_opener_.close();
}

void site_watch::look_again_at_some(clock::time_point deadline) {
  while (looking_again_next_ < looking_again_.size() && clock::now() < deadline) {
    look_at(looking_again_[looking_again_next_++], looking_again_opener_, true);
  }
  if (looking_again_next_ == looking_again_.size()) {
    looking_again_.clear();
    looking_again_next_ = 0;
    looking_again_opener_.close();
  }
}

}  // namespace dirbake
