// The maps an import reads: a folder's gophermap and the files its lines
// include, each read from an open folder as that folder's trust rules
// allow, and never more than a bound.
#ifndef DIRBAKE_SITE_IMPORT_MAP_FILES_H
#define DIRBAKE_SITE_IMPORT_MAP_FILES_H

#include <cstddef>
#include <string>
#include <string_view>

#include "io/folder_handle.h"
#include "site/import/folder_place.h"
#include "site/import/gophermap_import.h"
#include "site/trust/trust_rules.h"

namespace dirbake {

// A map read, or the reason it was not.
struct map_file {
  bool read = false;
  bool read_error = false;
  bool missing = false;
  // Others may run it, and gophernicus runs it rather than read it.
  bool runs = false;
  std::string refusal;
  int error = 0;
  // Up to one byte past the most asked for.
  std::string bytes;
};

// The entry `name` of `folder`, which the reasons call `called`, read to
// its end or to one byte past `most`.
map_file read_map_file(const folder_handle& folder, const folder_trust& trust,
                       const std::string& name, const std::string& called, std::size_t most);

// The maps a gophermap includes, reached from its folder as gophernicus
// reaches them from its working folder, and only inside the site.
class folder_includes : public include_source {
 public:
  folder_includes(const folder_handle& folder, const folder_place& place)
      : folder_(folder), place_(place) {}
  included_map fetch(std::string_view name, std::size_t budget) override;

 private:
  const folder_handle& folder_;
  const folder_place& place_;
};

}  // namespace dirbake

#endif  // DIRBAKE_SITE_IMPORT_MAP_FILES_H
