// Records a walk as the list of its visits, for tests that compare a walk
// with the visits it must make.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/walk.h"

namespace quarnel::platform::testing {

struct Visit {
  std::string path;
  std::int64_t type;  // -1 when no entry was passed
  std::string err;
};

inline bool operator==(const Visit& a, const Visit& b) {
  return a.path == b.path && a.type == b.type && a.err == b.err;
}

inline std::ostream& operator<<(std::ostream& os, const Visit& v) {
  return os << "{" << v.path << ", " << v.type << ", \"" << v.err << "\"}";
}

// Every visit of a walk from start, and in *result the walk's result. A
// visit with a failure ends the walk with it; otherwise also, when given,
// decides what the visit returns.
inline std::vector<Visit> recordWalk(const std::string& start, base::Error* result = nullptr,
                                     const WalkFunc& also = nullptr) {
  std::vector<Visit> visits;
  base::Error err = walkTree(start, [&](const std::string& path, const DirEntry* d,
                                        const base::Error& e) -> base::Error {
    visits.push_back({path, d ? std::int64_t{d->type} : -1, e ? e.message() : ""});
    if (e) return e;
    return also ? also(path, d, e) : base::Error();
  });
  if (result != nullptr) *result = std::move(err);
  return visits;
}

}  // namespace quarnel::platform::testing
