#include "site/trust/cache_file.h"

#include "io/descent.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "site/trust/file_names.h"

namespace dirbake {

namespace {

open_options looking_options() {
  open_options options;
  options.follow_links = false;
  options.wait = false;
  return options;
}

// Where the new bytes go that are not written yet.
class discarding_sink : public byte_sink {
 public:
  bool write_bytes(const char*, std::size_t) override { return true; }
};

discarding_sink nothing_written;

// Where both were there, the same file as it was: another run's new cache
// is another file, and its write in place another size or time.
bool same_state(const file_facts& now, const file_facts& then) {
  if (!now.exists() || !then.exists()) {
    return now.exists() == then.exists();
  }
  return now.same_file_as(then) && now.type == then.type && now.size == then.size &&
         now.modified == then.modified && now.changed == then.changed;
}

}  // namespace

cache_file::cache_file(const folder_handle& folder, const folder_trust& trust, failure_rule rule,
                       folder_lock& lock)
    : folder_(folder), trust_(trust), rule_(rule), lock_(lock) {}

cache_file::~cache_file() {
  if (opened_ && !settled_) {
    abandon();
  }
}

bool cache_file::open(const listed_files* listed) {
  if (listed == nullptr || !look_as_listed(*listed)) {
    link_ = folder_.look_at_entry(cache_file_name, trust_.someone_elses());
    entry_ = link_.link;
  }
  plan_ = plan_cache(trust_, running_user(), entry_, link_.target);
  opened_ = open_planned();
  return opened_;
}

// Where the listing just made showed no cache, none is looked for; where it
// showed a regular file, that is opened at once for reading, as a place
// first in someone else's folder, and what was opened is what is planned
// for and compared with. Anything else is looked at by name.
bool cache_file::look_as_listed(const listed_files& listed) {
  if (listed.cache == file_type::absent) {
    entry_ = file_facts();
    entry_.error = ENOENT;
    link_ = link_facts();
    link_.link = entry_;
    return true;
  }
  if (listed.cache != file_type::regular || trust_.as_always()) {
    return false;
  }
  if (trust_.someone_elses()) {
    file_place placed = place_of(folder_, cache_file_name, false);
    if (placed.facts.type != file_type::regular) {
      return false;
    }
    entry_ = placed.facts;
    link_ = link_facts();
    link_.link = entry_;
    old_ = open_placed(folder_, cache_file_name, placed, file_access::read, false);
    return true;
  }
  file_facts opened;
  descriptor file =
      folder_.open_file(cache_file_name, file_access::read, looking_options(), nullptr, &opened);
  if (!file.is_open() || opened.type != file_type::regular) {
    return false;
  }
  entry_ = opened;
  link_ = link_facts();
  link_.link = entry_;
  old_ = std::move(file);
  return true;
}

bool cache_file::open_planned() {
  switch (plan_.way) {
    case cache_way::cannot_open:
      return false;
    case cache_way::refuse:
      refusal_ = plan_.reason;
      return false;
    case cache_way::make_new:
      if (!take_lock()) {
        return false;
      }
      if (make_new_file()) {
        compare_.emplace(-1, static_cast<departure_handler&>(*this));
        return true;
      }
      no_new_file_here_ = true;
      return plan_.in_place_when_no_new_file && refusal_.empty() && open_in_place();
    case cache_way::replace:
      return open_to_replace();
    case cache_way::in_place:
      return open_in_place();
  }
  return false;
}

// The old cache is read to be compared, and the new one is made only once
// the bytes depart from it. A cache this user may not write stays as it
// is, as it always did: asked of the system without opening the file for
// writing, which only a cache that changes needs.
bool cache_file::open_to_replace() {
  if (!old_.is_open()) {
    old_ = open_checked(cache_file_name, file_access::read, false, entry_);
    if (!old_.is_open() && errno == file_changed_error) {
      return false;
    }
  }
  if (!trust_.someone_elses() && !folder_.may_write(cache_file_name)) {
    return false;
  }
  compare_.emplace(old_.is_open() ? old_.number() : -1, static_cast<departure_handler&>(*this));
  return true;
}

bool cache_file::open_in_place() {
  open_options options;
  file_facts expected;
  std::string path = cache_file_name;
  if (plan_.through_link_text) {
    path = link_.target_text;
    expected = link_.target;
    options.wait = false;
  } else if (trust_.as_always()) {
    // As it always was: a link to no file makes one, and a FIFO waits for
    // its reader.
    options.create = true;
  } else {
    options.wait = false;
  }
  // A cache made by its own name is there for readers at once, so none is
  // made once the run is ending.
  std::optional<lasting_step> making;
  const bool makes_a_file =
      options.create && (entry_.type == file_type::absent ||
                         (entry_.type == file_type::link && !link_.target.exists()));
  if (makes_a_file) {
    if (!take_lock()) {
      return false;
    }
    making.emplace();
    if (!making->allowed()) {
      return false;
    }
  }
  in_place_ = plan_.through_link_text
                  ? open_checked(path, file_access::write, true, expected)
                  : folder_.open_file(path, file_access::write, options, nullptr);
  making.reset();
  if (!in_place_.is_open()) {
    return false;
  }
  writing_in_place_ = true;
  const file_facts opened = facts_of(in_place_);
  in_place_is_regular_ = opened.type == file_type::regular;
  if (in_place_is_regular_ && plan_.through_link_text) {
    old_ = open_checked(path, file_access::read, true, opened);
  } else if (in_place_is_regular_) {
    open_options reading;
    reading.wait = false;
    old_ = folder_.open_file(path, file_access::read, reading, &opened);
  }
  compare_.emplace(old_.is_open() ? old_.number() : -1, static_cast<departure_handler&>(*this));
  return true;
}

// The promise is that two runs never write one folder at once: every
// write of a run (a new file made, one renamed into place, a cache written
// in place, removed or given to its owner) comes while it holds the
// folder's lock. The lock is taken here, only once the cache must change,
// which a run learns as the new bytes depart from the old ones, or where
// there is no cache to compare with: so a re-run that changes nothing
// makes no file and no lock call, and can be held up by no one. It is held
// until the cache is committed or abandoned, by the caller that owns it.
//
// What comes before the lock only reads: the look at the cache, the
// compare. Another run may write the cache meanwhile, and then what was
// compared is not what is there: a new cache of its own put in place, or
// written in place, with another size or time. So the cache is looked at
// again once the lock is held, and where it is not as it was, the compile
// is given up and made again from the start under the lock, where no other
// run can change it. A run that holds the lock before it looks, as on such
// a second try, needs no second look.
bool cache_file::take_lock() {
  if (lock_.is_held()) {
    return true;
  }
  switch (lock_.take()) {
    case lock_outcome::taken:
      break;
    case lock_outcome::held:
      held_by_another_run_ = true;
      return false;
    case lock_outcome::refused:
      refusal_ = lock_.refusal();
      return false;
  }
  if (!as_looked_at()) {
    changed_since_looked_at_ = true;
    return false;
  }
  return true;
}

// The name "cache", and through a link the file written, as at the look.
bool cache_file::as_looked_at() const {
  if (!same_state(folder_.look(cache_file_name), entry_)) {
    return false;
  }
  if (entry_.type != file_type::link) {
    return true;
  }
  return same_state(
      in_place_.is_open() ? facts_of(in_place_) : folder_.look_through(cache_file_name),
      link_.target);
}

// In someone else's folder the file is judged on what was opened, which
// nothing is opened for reading or writing before; in one's own it is
// opened without waiting and checked to be the file looked at.
descriptor cache_file::open_checked(const std::string& path, file_access access, bool follow_links,
                                    const file_facts& expected) const {
  if (trust_.someone_elses()) {
    return open_judged_file(folder_, path, access, follow_links, [&](const file_facts& opened) {
      return opened.same_file_as(expected) && opened.owner == expected.owner &&
             opened.links == expected.links;
    });
  }
  open_options options = looking_options();
  options.follow_links = follow_links;
  return folder_.open_file(path, access, options, &expected);
}

// The new file gets its mode and owner before a byte is written, so that
// no reader ever sees it otherwise.
bool cache_file::make_new_file() {
  new_file_ = std::make_unique<temporary_file>(folder_, new_cache_prefix);
  if (!new_file_->is_open()) {
    new_file_.reset();
    return false;
  }
  const bool replacing = plan_.way == cache_way::replace;
  const cache_attributes attributes =
      new_cache_attributes(trust_, replacing ? &entry_ : nullptr, new_file_mode());
  descriptor& file = new_file_->file();
  if (trust_.someone_elses() && !change_owner(file, attributes.owner, attributes.group)) {
    refusal_ = std::string("the new cache cannot be given to the folder's owner (") +
               std::strerror(errno) + ")";
    new_file_.reset();
    return false;
  }
  if (!trust_.someone_elses() && attributes.group >= 0) {
    // Not a member of that group: the file keeps the folder's.
    change_owner(file, -1, attributes.group);
  }
  if (!change_mode(file, attributes.mode)) {
    new_file_.reset();
    return false;
  }
  return true;
}

// Runs on the writing thread, which no exception may leave: a shortage of
// memory there is a failed write.
byte_sink* cache_file::depart(long long agreed) {
  try {
    return depart_or_throw(agreed);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

byte_sink* cache_file::depart_or_throw(long long agreed) {
  if (!take_lock()) {
    return nullptr;
  }
  if (!writing_in_place_) {
    byte_sink* beside = write_beside(agreed);
    if (beside != nullptr || !refusal_.empty() || !plan_.in_place_when_no_new_file) {
      return beside;
    }
    // The folder takes no new file: the old one is written in place.
    if (!in_place_.is_open()) {
      in_place_ = open_checked(cache_file_name, file_access::write, false, entry_);
    }
    if (!in_place_.is_open()) {
      return nullptr;
    }
    no_new_file_here_ = true;
    writing_in_place_ = true;
    in_place_is_regular_ = true;
  }
  return write_in_place(agreed);
}

byte_sink* cache_file::write_beside(long long agreed) {
  if (new_file_ == nullptr && !make_new_file()) {
    return nullptr;
  }
  const int number = new_file_->file().number();
  if (agreed > 0 && !copy_start(old_.number(), number, agreed, 0, compare_->spare_buffer())) {
    return nullptr;
  }
  rest_.emplace(number);
  return &*rest_;
}

// A regular file written in place gets the new bytes only once they are
// complete, so that a failed run leaves it as it was: they are held back in
// a file of its own folder, given to its owner, so that they count against
// the owner's quota as the file itself does, never in root's /tmp, and a
// signal removes them. Where that folder takes no new file either, nothing
// is written this time: the compile goes on to learn whether the menu
// compiles, and only then a second one writes the bytes in place from the
// compare on, as the old way did. A FIFO or a device gets them as they
// come.
byte_sink* cache_file::write_in_place(long long agreed) {
  departed_at_ = agreed;
  if (in_place_is_regular_ && !as_they_come_) {
    if (make_spool()) {
      rest_.emplace(spool_->file().number());
      return &*rest_;
    }
    to_be_written_as_they_come_ = true;
    return &nothing_written;
  }
  if (in_place_is_regular_ && !move_to(in_place_.number(), agreed)) {
    return nullptr;
  }
  rest_.emplace(in_place_.number());
  return &*rest_;
}

// The folder the written file lies in: the cache's own, or, through a link,
// the one the link's text leads to from the cache's folder, each step
// opened from the one before without following a link, as the descent
// goes; and only where it holds, under that name, the very file that was
// opened, so that no name is trusted for having been looked at before.
const folder_handle* cache_file::folder_of_written_file() {
  if (entry_.type != file_type::link) {
    return &folder_;
  }
  const std::string text = link_.target_text.empty()
                               ? folder_.look_at_link(cache_file_name).target_text
                               : link_.target_text;
  const std::size_t slash = text.rfind('/');
  const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  if (name.empty()) {
    return nullptr;
  }
  const folder_handle* place = &folder_;
  if (slash != std::string::npos) {
    std::vector<std::string_view> names;
    const std::string_view folder_part = std::string_view(text).substr(0, slash);
    for (std::size_t start = 0; start <= folder_part.size();) {
      const std::size_t end = std::min(folder_part.find('/', start), folder_part.size());
      const std::string_view step = folder_part.substr(start, end - start);
      if (!step.empty() && step != ".") {
        names.push_back(step);
      }
      start = end + 1;
    }
    const folder_handle top =
        text.front() == '/' ? folder_handle::open_named("/") : folder_handle();
    spool_folder_ = descend(text.front() == '/' ? top : folder_, names);
    place = &spool_folder_;
  }
  const file_facts found = place->look(name);
  if (!place->is_open() || found.type != file_type::regular ||
      !found.same_file_as(facts_of(in_place_))) {
    return nullptr;
  }
  return place;
}

bool cache_file::make_spool() {
  const folder_handle* place = folder_of_written_file();
  if (place == nullptr || (place == &folder_ && no_new_file_here_)) {
    return false;
  }
  spool_ = std::make_unique<temporary_file>(*place, new_cache_prefix, file_access::read_and_write);
  const file_facts written = facts_of(in_place_);
  if (!spool_->is_open() || (written.owner != running_user() &&
                             !change_owner(spool_->file(), written.owner, written.group))) {
    spool_.reset();
    return false;
  }
  return true;
}

bool cache_file::finish_in_place() {
  const long long written = rest_ ? rest_->written() : 0;
  if (spool_ != nullptr && !copy_start(spool_->file().number(), in_place_.number(), written,
                                       departed_at_, compare_->spare_buffer())) {
    return false;
  }
  if (in_place_is_regular_ && rest_ && !cut_to(in_place_.number(), departed_at_ + written)) {
    return false;
  }
  return true;
}

// The bytes stay; only an owner that a new cache would not have is
// mended, on the file that was compared.
bool cache_file::settle_unchanged() {
  if (!kept_cache_needs_owner(trust_, entry_) || writing_in_place_) {
    return true;
  }
  if (!take_lock()) {
    return false;
  }
  const cache_attributes attributes = new_cache_attributes(trust_, &entry_, new_file_mode());
  if (!change_owner(old_, attributes.owner, attributes.group) ||
      !change_mode(old_, attributes.mode)) {
    refusal_ = std::string("the cache cannot be given to the folder's owner (") +
               std::strerror(errno) + ")";
    return false;
  }
  return true;
}

bool cache_file::commit() {
  settled_ = true;
  if (unchanged()) {
    return settle_unchanged();
  }
  if (to_be_written_as_they_come_) {
    return false;
  }
  if (writing_in_place_) {
    // Once the run is ending, a file written in place keeps its old bytes
    // rather than getting part of the new ones.
    const lasting_step writing;
    const bool finished = writing.allowed() && finish_in_place();
    spool_.reset();
    return in_place_.close_checked() && finished;
  }
  if (new_file_ == nullptr) {
    return false;
  }
  // Windows renames nothing over a file that is open.
  old_.reset();
  in_place_.reset();
  return new_file_->file().close_checked() && new_file_->put_in_place(cache_file_name);
}

// The old way: what was written in place goes first, as the file may live
// on under a link's target or another hard link once the name is gone; a
// cache that cannot be deleted is left empty, never in part.
void cache_file::empty_cache() {
  if (!take_lock()) {
    return;
  }
  if (writing_in_place_) {
    cut_to(in_place_.number(), 0);
  }
  // Windows deletes no file that is open.
  old_.reset();
  in_place_.reset();
  new_file_.reset();
  if (!folder_.remove(cache_file_name) && !writing_in_place_) {
    descriptor cache = folder_.open_file(cache_file_name, file_access::write, looking_options());
    if (cache.is_open()) {
      cut_to(cache.number(), 0);
    }
  }
}

void cache_file::abandon(failure_cause cause) {
  settled_ = true;
  spool_.reset();
  if (rule_ == failure_rule::no_cache && cause == failure_cause::unrecognised_key) {
    empty_cache();
  }
  new_file_.reset();
}

}  // namespace dirbake
