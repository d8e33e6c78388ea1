/*
 * Maps names by string steps alone: separators first, lower-casing last.
 */
#include "jobs/names.h"

#include <algorithm>

#include "base/lower.h"
#include "base/path.h"

namespace quarnel::jobs {

std::string pakToFs(std::string_view name) {
  std::string path = "/";
  path.append(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  // Member names separate by "/" whatever the host does.
  path = base::cleanPath(path, base::PathStyle::posix);
  // Takes the root off again: "/../x" was cleaned to "/x" and leaves "x"; "/.." leaves nothing.
  path.erase(0, 1);
  return base::lowerName(path);
}

std::string fsToPak(std::string_view n) {
  std::string name(n);
  std::replace(name.begin(), name.end(), '\\', '/');
  return base::lowerName(name);
}

}  // namespace quarnel::jobs
