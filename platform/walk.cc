#include "platform/walk.h"

#include <algorithm>
#include <vector>

#include "base/path.h"
#include "platform/walk_host.h"

namespace quarnel::platform {

using base::Error;
using base::cleanPath;
using base::isPathSeparator;

namespace {

using host::Listed;

// Lists the directory at path (visited already, with entry d) and walks its
// entries. dir is path in clean form.
Error walkDir(const std::string& path, const std::string& dir, const DirEntry& d,
              const WalkFunc& fn) {
  std::vector<Listed> listing;
  if (Error err = host::readListing(path, dir, &listing)) return fn(path, &d, err);
  // std::string compares its bytes as unsigned char, so this is byte order
  // with a prefix first, the same on every host.
  std::sort(listing.begin(), listing.end(),
            [](const Listed& a, const Listed& b) { return a.name < b.name; });
  for (const Listed& l : listing) {
    const std::string child = host::childPath(dir, l.name);
    const DirEntry cd{l.type};
    if (Error err = fn(child, &cd, Error())) return err;
    if (cd.isDir()) {
      if (Error err = walkDir(child, child, cd, fn)) return err;
    }
  }
  return {};
}

}  // namespace

Error walkTree(const std::string& root, const WalkFunc& fn) {
  const bool follow = !root.empty() && isPathSeparator(root.back());
  std::uint32_t type = 0;
  if (Error err = host::rootType(root, follow, &type)) return fn(root, nullptr, err);
  const DirEntry d{type};
  if (Error err = fn(root, &d, Error())) return err;
  if (!d.isDir()) return {};
  return walkDir(root, cleanPath(root), d, fn);
}

}  // namespace quarnel::platform
