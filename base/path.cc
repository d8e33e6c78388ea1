#include "base/path.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

namespace quarnel::base {
namespace {

// The next element of rest and what follows its separator; false when rest
// holds no separator (the element is then all of rest).
bool cutElement(std::string_view* rest, std::string_view* elem) noexcept {
  const auto sep = std::find_if(rest->begin(), rest->end(), [](char c) {
    return isPathSeparator(c, PathStyle::windows);
  });
  const std::size_t i = static_cast<std::size_t>(sep - rest->begin());
  *elem = rest->substr(0, i);
  if (i == rest->size()) {
    rest->remove_prefix(i);
    return false;
  }
  rest->remove_prefix(i + 1);
  return true;
}

bool equalsAsciiFold(std::string_view a, std::string_view b) noexcept {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    };
    return lower(x) == lower(y);
  });
}

void toSeparators(std::string* s, PathStyle style) {
  if (style == PathStyle::windows) std::replace(s->begin(), s->end(), '/', '\\');
}

}  // namespace

std::size_t volumeNameLength(std::string_view path, PathStyle style) {
  if (style != PathStyle::windows || path.size() < 2) return 0;
  const char c = path[0];
  if (path[1] == ':' && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return 2;
  if (!isPathSeparator(path[0], style) || !isPathSeparator(path[1], style)) return 0;
  // Two separators: a share "\\server\share", or a device path "\\.\X" or
  // "\\?\X", which names a share as "\\?\UNC\server\share".
  std::string_view rest = path.substr(2);
  std::string_view first;
  std::string_view second;
  cutElement(&rest, &first);
  if (!cutElement(&rest, &second)) return path.size();
  if ((first == "." || first == "?") && equalsAsciiFold(second, "UNC")) {
    std::string_view skipped;
    cutElement(&rest, &skipped);
    if (!cutElement(&rest, &skipped)) return path.size();
  }
  return path.size() - rest.size() - 1;
}

std::string cleanPath(std::string_view path, PathStyle style) {
  const std::size_t volLen = volumeNameLength(path, style);
  std::string out(path.substr(0, volLen));
  toSeparators(&out, style);
  path.remove_prefix(volLen);
  if (path.empty()) {
    // A share alone is complete; a drive alone means its current directory.
    if (volLen > 2) return out;
    return out + ".";
  }
  const bool rooted = isPathSeparator(path.front(), style);
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !isPathSeparator(path[end], style)) ++end;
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
  const char sep = pathSeparator(style);
  if (rooted) out.push_back(sep);
  if (!rooted && kept.empty()) return out + ".";
  if (style == PathStyle::windows && volLen == 0 && !rooted &&
      volumeNameLength(kept.front(), style) != 0) {
    out.append(".\\");  // "a\..\c:" must not become the drive "c:"
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out.push_back(sep);
    out.append(kept[i]);
  }
  return out;
}

std::string joinPath(std::string_view dir, std::string_view name, PathStyle style) {
  if (dir.empty() && name.empty()) return {};
  if (dir.empty()) return cleanPath(name, style);
  if (name.empty()) return cleanPath(dir, style);
  std::string joined;
  joined.reserve(dir.size() + 1 + name.size());
  joined.append(dir);
  if (style == PathStyle::windows && isPathSeparator(dir.back(), style)) {
    // "\" and "\x" must not become the share "\\x".
    while (!name.empty() && isPathSeparator(name.front(), style)) name.remove_prefix(1);
  } else if (!(style == PathStyle::windows && dir.back() == ':')) {
    joined.push_back(pathSeparator(style));
  }
  joined.append(name);
  return cleanPath(joined, style);
}

std::string parentPath(std::string_view path, PathStyle style) {
  const std::size_t volLen = volumeNameLength(path, style);
  std::size_t i = path.size();
  while (i > volLen && !isPathSeparator(path[i - 1], style)) --i;
  std::string vol(path.substr(0, volLen));
  toSeparators(&vol, style);
  const std::string dir = cleanPath(path.substr(volLen, i - volLen), style);
  // A share has no current directory to stand for.
  if (dir == "." && volLen > 2) return vol;
  return vol + dir;
}

Error relativePath(std::string_view base, std::string_view target, std::string* out,
                   PathStyle style) {
  const std::string b = cleanPath(base, style);
  std::string t = cleanPath(target, style);
  if (t == b) {
    out->assign(1, '.');
    return {};
  }
  const char sep = pathSeparator(style);
  // The elements of base, volume and root included, must be the first
  // elements of target.
  const std::size_t volLen = volumeNameLength(b, style);
  bool inside;
  std::size_t skip;
  if (std::string_view(b).substr(volLen) == ".") {
    // The current directory, of a drive or of the process: any relative
    // path on the same volume that does not climb out.
    const std::string_view vol = std::string_view(b).substr(0, volLen);
    const std::string_view rest = std::string_view(t).substr(std::min(volLen, t.size()));
    const bool climbs = rest == ".." || (rest.starts_with("..") && rest[2] == sep);
    inside = t.starts_with(vol) && volumeNameLength(t, style) == volLen && !rest.empty() &&
             rest.front() != sep && !climbs;
    skip = volLen;
  } else if (b.back() == sep) {
    // A root, "/" or "C:\", ends in the separator already.
    inside = t.size() > b.size() && t.starts_with(b);
    skip = b.size();
  } else {
    inside = t.size() > b.size() + 1 && t.starts_with(b) && t[b.size()] == sep;
    skip = b.size() + 1;
  }
  if (!inside) {
    std::string text = "rel ";
    text.append(target).append(": not inside ").append(base);
    return Error(std::error_code(EINVAL, std::generic_category()), std::move(text));
  }
  *out = t.substr(skip);
  return {};
}

std::string_view windowsNameProblem(std::string_view elem) noexcept {
  for (const char c : elem) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == ':' || c == '<' || c == '>' || c == '"' || c == '|' ||
        c == '?' || c == '*') {
      return "character not allowed in a Windows name";
    }
  }
  if (!elem.empty() && (elem.back() == '.' || elem.back() == ' ')) {
    return "trailing dot or space, which Windows drops";
  }
  // Windows takes the part before the first dot, less trailing spaces, for
  // the device: "con.txt" and "Con .x.y" both name the console.
  std::string_view stem = elem.substr(0, elem.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  static constexpr std::array<std::string_view, 6> plain = {
      "con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const std::string_view d : plain) {
    if (equalsAsciiFold(stem, d)) return "reserved device name";
  }
  if (stem.size() >= 4 && (equalsAsciiFold(stem.substr(0, 3), "com") ||
                           equalsAsciiFold(stem.substr(0, 3), "lpt"))) {
    const std::string_view digit = stem.substr(3);
    // 0 to 9, and the superscripts one, two and three in UTF-8.
    if ((digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') ||
        digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3") {
      return "reserved device name";
    }
  }
  return {};
}

Error checkNames(std::string_view dir, std::string_view rel, PathStyle style) {
  if (style != PathStyle::windows) return {};
  std::size_t start = 0;
  while (start < rel.size()) {
    std::size_t end = rel.find('/', start);
    const bool last = end == std::string_view::npos;
    if (last) end = rel.size();
    const std::string_view problem = windowsNameProblem(rel.substr(start, end - start));
    if (!problem.empty()) {
      std::string text = last ? "open " : "mkdir ";
      text.append(joinPath(dir, rel.substr(0, end), style)).append(": ").append(problem);
      return Error(std::error_code(EINVAL, std::generic_category()), std::move(text));
    }
    start = end + 1;
  }
  return {};
}

}  // namespace quarnel::base
