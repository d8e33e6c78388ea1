// Lexical path arithmetic with "/" as the only separator. Nothing here
// touches the file system, so symbolic links are not taken into account.
#pragma once

#include <string>
#include <string_view>

#include "error.h"

namespace quarnel::platform {

// The shortest path naming the same place by lexical rules alone: repeated
// separators and "." elements go, a ".." removes the element before it, a
// ".." with nothing before it stays in a relative path and goes at the root
// of an absolute one, and no separator trails except in "/". An empty result
// is ".".
std::string cleanPath(std::string_view path);

// dir and name joined by one separator, then cleaned. An empty part is left
// out; when both are empty the result is empty.
std::string joinPath(std::string_view dir, std::string_view name);

// Everything before the last element, cleaned: "a/b" gives "a", "a" gives
// ".", "/a" gives "/".
std::string parentPath(std::string_view path);

// target relative to base, by lexical rules alone: both are cleaned, the
// same path gives ".", and a path inside base gives its elements after
// base's. A target outside base fails with "rel <target>: not inside
// <base>".
Error relativePath(std::string_view base, std::string_view target, std::string* out);

}  // namespace quarnel::platform
