// Lexical path arithmetic by the rules of a host kind. Nothing here touches
// the file system, so links are not taken into account, and every function
// is pure: the rules of both kinds are available, and tested, on any host.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace quarnel::base {

enum class PathStyle {
  // "/" is the only separator.
  posix,
  // "\" separates and "/" is accepted as well. A path may begin with a
  // volume, a drive ("C:") or a share ("\\server\share", also the device
  // forms "\\.\X" and "\\?\X"), which every function keeps as it is, apart
  // from writing its separators as "\". "C:x" is relative to the current
  // directory of drive C, "C:\x" is absolute.
  windows,
};

#ifdef _WIN32
inline constexpr PathStyle hostPathStyle = PathStyle::windows;
#else
inline constexpr PathStyle hostPathStyle = PathStyle::posix;
#endif

// The separator a style writes.
constexpr char pathSeparator(PathStyle style = hostPathStyle) noexcept {
  return style == PathStyle::windows ? '\\' : '/';
}

// True when c separates path elements in the style.
constexpr bool isPathSeparator(char c, PathStyle style = hostPathStyle) noexcept {
  return c == '/' || (style == PathStyle::windows && c == '\\');
}

// The length of the volume that begins path: 0 in the posix style and for
// paths without one.
std::size_t volumeNameLength(std::string_view path, PathStyle style = hostPathStyle);

// The shortest path naming the same place by lexical rules alone: repeated
// separators and "." elements go, a ".." removes the element before it, a
// ".." with nothing before it stays in a relative path and goes at the root
// of an absolute one, and no separator trails except at the root. Elements
// are joined by the style's separator. An empty result is "." (after the
// volume, if any; a share alone stays as it is). In the windows style a
// relative result whose first element looks like a drive gets ".\" in
// front, so that "a\..\c:" does not become the drive "c:".
std::string cleanPath(std::string_view path, PathStyle style = hostPathStyle);

// dir and name joined by one separator, then cleaned. An empty part is left
// out; when both are empty the result is empty. In the windows style a dir
// that ends in ":" (a drive alone) takes name without a separator, so "C:"
// and "x" give "C:x", still relative to drive C's current directory.
std::string joinPath(std::string_view dir, std::string_view name,
                     PathStyle style = hostPathStyle);

// Everything before the last element, cleaned: "a/b" gives "a", "a" gives
// ".", "/a" gives "/". A volume stays: "C:\a" gives "C:\", "C:a" gives
// "C:.", "\\s\h\a" gives "\\s\h\" and "\\s\h" itself.
std::string parentPath(std::string_view path, PathStyle style = hostPathStyle);

// target relative to base, by lexical rules alone: both are cleaned, the
// same path gives ".", and a path inside base gives its elements after
// base's, joined by the style's separator. Paths are compared byte for byte,
// volumes included. A target outside base fails with "rel <target>: not
// inside <base>".
Error relativePath(std::string_view base, std::string_view target, std::string* out,
                   PathStyle style = hostPathStyle);

// Why Windows cannot hold a file or directory named elem (one path element,
// UTF-8) under exactly that name, or an empty view when it can: a device
// name (CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, the superscript
// COM and LPT ones, CONIN$, CONOUT$) in any case, alone or with an
// extension; a name that ends in a dot or a space, which Windows drops; or
// a name holding one of : < > " | ? * or a control character. "/" and "\"
// are separators and never part of an element.
std::string_view windowsNameProblem(std::string_view elem) noexcept;

// Fails when the host cannot hold a file at rel under dir under exactly
// that name. rel is relative and clean, with "/" between its elements (a
// member's mapped path); dir is taken as given and not checked. In the
// posix style nothing fails. In the windows style the first element with a
// windowsNameProblem fails with "mkdir <path>: <problem>" for a directory
// on the way, "open <path>: <problem>" for the file itself, path being dir
// joined with rel up to that element.
Error checkNames(std::string_view dir, std::string_view rel,
                 PathStyle style = hostPathStyle);

}  // namespace quarnel::base
