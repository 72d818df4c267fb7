// A folder told by its device and inode, which stay the same however it is
// renamed or moved, so that a folder found again can be known for the one
// that was found before.
#ifndef DIRBAKE_IO_FOLDER_IDENTITY_H
#define DIRBAKE_IO_FOLDER_IDENTITY_H

#include <tuple>

#include "io/folder_handle.h"

namespace dirbake {

struct folder_identity {
  unsigned long long device = 0;
  unsigned long long inode = 0;

  bool operator==(const folder_identity& other) const {
    return device == other.device && inode == other.inode;
  }
  bool operator!=(const folder_identity& other) const { return !(*this == other); }
  bool operator<(const folder_identity& other) const {
    return std::tie(device, inode) < std::tie(other.device, other.inode);
  }
};

inline folder_identity identity_of(const file_facts& facts) {
  return {facts.device, facts.inode};
}

inline folder_identity identity_of(const folder_handle& folder) {
  return identity_of(folder.facts());
}

}  // namespace dirbake

#endif  // DIRBAKE_IO_FOLDER_IDENTITY_H
