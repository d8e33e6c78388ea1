/*
 * Works on path text alone, with cleanPath as the common base: it splits a path at "/", keeps the
 * elements that count and joins them again. The other functions cut or glue strings first and
 * leave the tidying to it. relativePath cleans both of its arguments before comparing them, so
 * different spellings of one path match.
 */
#include "platform/path.h"

#include <cerrno>
#include <vector>

namespace quarnel::platform {

std::string cleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  // Views into path, copied only when out is built. For "a/../../b" it holds a, then nothing, then
  // "..", then ".." and b, which gives "../b".
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  // With <= a trailing separator yields one last empty element, which is skipped; start then
  // becomes size + 1 and ends the loop. An empty path takes the same way once.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view elem = path.substr(start, end - start);
    start = end + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem != "..") {
      kept.push_back(elem);
    } else if (!kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else if (!rooted) {
      kept.push_back(elem);  // a relative path may climb above its start
    }
  }
  if (!rooted && kept.empty()) return ".";
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(kept[i]);
  }
  return out;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  if (dir.empty() && name.empty()) return {};
  if (dir.empty()) return cleanPath(name);
  if (name.empty()) return cleanPath(dir);
  std::string joined;
  joined.reserve(dir.size() + 1 + name.size());
  joined.append(dir).append("/").append(name);
  return cleanPath(joined);
}

std::string parentPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // The cut is made before cleaning, so "a/b/" gives "a/b" and not "a".
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return cleanPath(path.substr(0, slash));
}

Error relativePath(std::string_view base, std::string_view target, std::string* out) {
  const std::string b = cleanPath(base);
  std::string t = cleanPath(target);
  if (t == b) {
    out->assign(1, '.');
    return {};
  }
  // The elements of base must be the first elements of target.
  std::size_t skip = 0;
  // skip counts the characters of target before the result, the separator included: 4 for base
  // "src", 1 for "/", and 0 for ".", which has no text in a cleaned target.
  if (b == "/") {
    skip = 1;
  } else if (b != ".") {
    skip = b.size() + 1;
  }
  // The size test comes first and keeps t[skip - 1] in range. That character must be a separator:
  // with base "src", "src/a" has "/" at index 3, but "srcx/a" has "x" there and is outside.
  const bool inside = b == "." ? t != ".." && !t.starts_with("../") && !t.starts_with("/")
                               : t.size() > skip && t.starts_with(b) && t[skip - 1] == '/';
  if (!inside) {
    std::string text = "rel ";
    text.append(target).append(": not inside ").append(base);
    return Error(std::error_code(EINVAL, std::generic_category()), std::move(text));
  }
  *out = t.substr(skip);
  return {};
}

}  // namespace quarnel::platform
