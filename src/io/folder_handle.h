// A folder opened once, and every file in it reached from that open folder,
// never by a path looked up again: what is decided about a file is decided
// about the file that is then read or written, however its name changes.
#ifndef DIRBAKE_IO_FOLDER_HANDLE_H
#define DIRBAKE_IO_FOLDER_HANDLE_H

#include <cerrno>
#include <string>
#include <vector>

// What an open of a file that is not the one looked at fails with. Windows's
// C library has no such number, and there no open is checked so: a number
// that none of its calls sets stands in for it.
#if !defined(ESTALE)
#define ESTALE 2000
#endif

namespace dirbake {

enum class file_type : unsigned char {
  absent,
  regular,
  directory,
  link,
  // A FIFO, a device or a socket: reading or writing it may wait forever.
  other,
};

struct file_facts {
  file_type type = file_type::absent;
  // Why the look failed, where it did; ENOENT for a name that is not there.
  int error = 0;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = 0;
  unsigned owner = 0;
  unsigned group = 0;
  // The permission bits, set-user-ID, set-group-ID and sticky bits included.
  unsigned mode = 0;
  unsigned long links = 0;
  // Nanoseconds since the epoch, for telling an edited file.
  long long modified = 0;
  long long changed = 0;

  bool exists() const { return type != file_type::absent; }
  bool same_file_as(const file_facts& other) const {
    return exists() && other.exists() && device == other.device && inode == other.inode;
  }
};

// An open file descriptor, closed when it goes.
class descriptor {
 public:
  descriptor() = default;
  explicit descriptor(int number) : number_(number) {}
  ~descriptor() { reset(); }
  descriptor(descriptor&& other) noexcept : number_(other.release()) {}
  descriptor& operator=(descriptor&& other) noexcept {
    if (this != &other) {
      reset(other.release());
    }
    return *this;
  }
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;

  bool is_open() const { return number_ >= 0; }
  int number() const { return number_; }
  int release() {
    const int number = number_;
    number_ = -1;
    return number;
  }
  // Closes the descriptor held, and holds `number` instead.
  void reset(int number = -1);
  // Closes the descriptor; false where closing reports that an earlier
  // write failed, as a network file system may.
  bool close_checked();

 private:
  int number_ = -1;
};

file_facts facts_of(const descriptor& file);
// Gives the open file to `owner` and `group`; -1 leaves either as it is.
// Where files have no owners, does nothing and succeeds.
bool change_owner(const descriptor& file, long owner, long group);
// Sets the open file's permission bits; where files have none to set, does
// nothing and succeeds.
bool change_mode(const descriptor& file, unsigned mode);
// What a plain creation of a file gives: 0666 less the umask. The umask
// can only be read by setting it, so this is asked once, before any thread
// starts, and remembered.
unsigned new_file_mode();
// The user this program runs as, as files' owners are numbered.
unsigned running_user();
// The primary group of `user`'s account, or -1 where it has none.
long primary_group_of(unsigned user);

enum class file_access : unsigned char { read, write, read_and_write };

// The error an open gives where the name no longer names the file that
// was looked at.
constexpr int file_changed_error = ESTALE;

struct open_options {
  bool create = false;
  // With `create`: fail where the name is taken.
  bool exclusive = false;
  // A name that is a link fails to open, with ELOOP.
  bool follow_links = true;
  // Opening a FIFO waits for its other end, as it always did; without this,
  // a FIFO opens at once for reading and fails at once for writing.
  bool wait = true;
  unsigned mode = 0666;
};

// What a folder's entry that is a link leads to, read from the link itself:
// `target_text` is the text of the link that `link` describes, and `target`
// what that text names now.
struct link_facts {
  file_facts link;
  std::string target_text;
  file_facts target;
};

// One entry of a folder's listing, with what the listing itself says of its
// type: `absent` where it does not say, and the entry must be looked at.
struct folder_entry {
  std::string name;
  file_type type = file_type::absent;
};

class folder_handle {
 public:
  // Not open.
  folder_handle() = default;
  ~folder_handle();
  folder_handle(folder_handle&& other) noexcept;
  folder_handle& operator=(folder_handle&& other) noexcept;
  folder_handle(const folder_handle&) = delete;
  folder_handle& operator=(const folder_handle&) = delete;

  // The folder a user named, links on the way followed; the current folder
  // for an empty path.
  static folder_handle open_named(const std::string& path);
  // Takes over `number`, an open descriptor of a folder, where the system
  // names folders by descriptors; not open, with errno's reason, where
  // `number` is -1.
  static folder_handle take_descriptor(int number);
  // The entry `name` of this folder, if it is a folder itself: a link that
  // stands there is not followed, so a folder swapped for a link is never
  // entered.
  folder_handle open_subfolder(const std::string& name) const;
  // The folder this one lies in now; the caller checks that it is the one
  // it came from.
  folder_handle open_parent() const;
  // The same folder, opened once more: a lock taken through it is held
  // until it is closed, whatever happens to this handle.
  folder_handle duplicate() const;

  bool is_open() const;
  // Why opening failed.
  int error() const { return error_; }
  // The folder as it was when opened.
  const file_facts& facts() const { return facts_; }

  // The entry `name` itself: a link is described, not followed. Opening a
  // device to look at it could set it off, so nothing is opened for reading.
  file_facts look(const std::string& name) const;
  // What the entry `name` leads to, links followed.
  file_facts look_through(const std::string& name) const;
  // The link `name`, and what the text read from that very link names.
  link_facts look_at_link(const std::string& name) const;
  // The entry `name`, in `link`, and where it is a link, what it leads to:
  // by the text read from that very link where `by_its_text`, otherwise by
  // following the name as any open does.
  link_facts look_at_entry(const std::string& name, bool by_its_text) const;

  // Opens `path`, a name in this folder or a link's text, which is taken
  // from this folder. Where `expected` is given, the file opened must be
  // that file, or the open fails with `file_changed_error`: the name was
  // changed between the look and the open. Where `opened` is given, it gets
  // what was opened. On failure the descriptor is not open and errno says
  // why.
  descriptor open_file(const std::string& path, file_access access, const open_options& options,
                       const file_facts* expected = nullptr, file_facts* opened = nullptr) const;
  // Within this folder; an existing `to` is replaced at once, so a reader
  // finds either file whole.
  bool rename(const std::string& from, const std::string& to) const;
  // A file, not a folder: one that took the name's place since it was
  // looked at stays.
  bool remove(const std::string& name) const;
  // The folder's entries, "." and ".." left out, in no particular order;
  // false when the folder cannot be listed to its end, with errno set.
  bool list(std::vector<folder_entry>& entries) const;
  // Whether this user may write the entry `name`, as an open for writing
  // would find: its permission bits, and a file system mounted read-only.
  bool may_write(const std::string& name) const;
  // Locks the folder itself until this handle is closed, waiting while
  // another holds it where `wait`, and otherwise returning false at once.
  // Any reader of the folder may take this lock: it stands in for the lock
  // file (io/folder_lock.h) only where the folder takes no new file. Where
  // the system or the file system has no such locks, or the folder is open
  // only as a place, nothing is locked, and it returns true.
  bool lock(bool wait) const;

  // For the system's own interfaces that take a folder: -1 where folders
  // are named by their paths.
  int system_descriptor() const;
  // The folder's path, where folders are named by paths; empty otherwise.
  const std::string& path() const { return path_; }

 private:
  void close();

  int number_ = -1;
  int error_ = 0;
  // Listed before, so that a listing starts again from the first entry.
  mutable bool listed_ = false;
  file_facts facts_;
  // Where folders are known only by their paths: this one's, ending in its
  // separator, or empty for the current folder.
  std::string path_;
};

}  // namespace dirbake

#endif  // DIRBAKE_IO_FOLDER_HANDLE_H
