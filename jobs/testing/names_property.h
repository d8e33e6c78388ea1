// What pakToFs promises for any member name, checked by the unit tests on
// random names and by the fuzzer on whatever it finds.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "base/lower.h"
#include "base/path.h"
#include "jobs/names.h"

namespace quarnel::jobs::testing {

// Empty when the mapping of name keeps its promise, otherwise what broke:
// the path is empty or relative, with no empty, "." or ".." element, no
// backslash and no "/" at either end; joined to a directory it stays inside;
// mapping it again changes nothing; and lower-casing is idempotent.
inline std::string namesPropertyFault(std::string_view name) {
  const std::string path = pakToFs(name);
  if (path.find('\\') != std::string::npos) return "backslash in " + path;
  if (!path.empty()) {
    if (path.front() == '/' || path.back() == '/') return "slash at an end of " + path;
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = std::min(path.find('/', start), path.size());
      const std::string_view element(path.data() + start, end - start);
      if (element.empty() || element == "." || element == "..") {
        return "element \"" + std::string(element) + "\" in " + path;
      }
      if (end == path.size()) break;
      start = end + 1;
    }
    const std::string dir = base::joinPath("out", "d");
    if (!base::joinPath(dir, path).starts_with(dir + base::pathSeparator())) {
      return "outside the directory: " + path;
    }
  }
  if (pakToFs(path) != path) return "mapping again changes " + path;
  const std::string lower = base::lowerName(name);
  if (base::lowerName(lower) != lower) return "lower-casing twice changes " + lower;
  return {};
}

}  // namespace quarnel::jobs::testing
