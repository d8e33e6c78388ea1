// The host's part of walkTree: what the walk needs the system for. Internal
// to the platform library; walk.cc builds the walk itself from these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quarnel::platform::host {

// One entry of a directory listing, typed as in walk.h.
struct Listed {
  std::string name;
  std::uint32_t type;
};

// The path of the entry name in the directory dir, both clean; the result
// is clean too. Made without cleaning again, so no entry pays for it.
std::string childPath(const std::string& dir, std::string_view name);

// Appends the entries of the directory at path, without "." and "..", in
// the order the system gives them; dir is path in clean form, the base of
// the entries' paths. An entry gone between the listing and a look at its
// type is left out. Failures name path ("open", "readdir") or the entry.
base::Error readListing(const std::string& path, const std::string& dir, std::vector<Listed>* out);

// The type of the root of a walk: of the link itself unless follow.
// Failures read "lstat root: reason", or "stat" when following.
base::Error rootType(const std::string& root, bool follow, std::uint32_t* type);

}  // namespace quarnel::platform::host
