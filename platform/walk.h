// A depth-first walk of a directory tree that never follows links.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"

namespace quarnel::platform {

// What kind of file an entry is, as a set of flags. An entry with no flag
// set is a regular file.
enum EntryType : std::uint32_t {
  typeDir = 1u << 0,
  typeSymlink = 1u << 1,
  typeNamedPipe = 1u << 2,
  typeSocket = 1u << 3,
  typeDevice = 1u << 4,
  typeCharDevice = 1u << 5,  // set together with typeDevice
  typeIrregular = 1u << 6,   // a special file of none of the other kinds
};

struct DirEntry {
  std::uint32_t type = 0;

  bool isDir() const noexcept { return (type & typeDir) != 0; }
  bool isRegular() const noexcept { return type == 0; }
};

// Called once per visit with the visited path, its entry (nullptr only when
// the root cannot be examined) and the failure the walk reports with this
// visit. An error returned ends the walk and becomes its result.
using WalkFunc =
    std::function<base::Error(const std::string& path, const DirEntry* d, const base::Error& err)>;

// Walks the tree at root in depth-first pre-order, calling fn for every
// entry, root first.
//
// The root is examined without following a link, unless root ends with "/";
// when that fails, fn gets one visit with no entry and the failure. A root
// that is not a directory is visited alone. Each directory's listing is read
// whole, without "." and "..", sorted by name as unsigned bytes and closed
// before any of its entries is visited, so only one directory is open at a
// time. Entries take their types from the listing (the file system is asked
// only when the listing does not say) and links are never followed. A
// directory is walked completely before its next sibling is visited. When a
// listing cannot be read, the directory gets a second visit with the same
// path and entry and the failure; the walk ends with what fn returns then,
// or, when fn returns success, goes on without that directory's entries.
//
// Paths below the root are the root, cleaned, joined by "/" with one entry
// name per level; the root itself is passed as given.
base::Error walkTree(const std::string& root, const WalkFunc& fn);

}  // namespace quarnel::platform
