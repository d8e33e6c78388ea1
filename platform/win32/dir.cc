#include "platform/dir.h"

#include <cerrno>
#include <system_error>

#include "base/path.h"
#include "platform/win32/win32.h"

namespace quarnel::platform {

using base::Error;
using base::isPathSeparator;
using base::volumeNameLength;

namespace {

// What is at path, links followed as far as Windows follows them when it
// walks a path: a link to a directory counts as a directory.
bool attributesOf(const std::string& path, DWORD* attrs) {
  *attrs = ::GetFileAttributesW(win32::widePath(path).c_str());
  return *attrs != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

// Windows has no permission bits to give; a new directory inherits its
// parent's access rules.
Error mkdirAll(const std::string& path, mode_t) {
  DWORD attrs = 0;
  if (attributesOf(path, &attrs)) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return {};
    return Error::fromErrno("mkdir", path, ENOTDIR);
  }
  // The parent first, unless it is the volume or its root, which are never
  // created.
  const std::size_t volLen = volumeNameLength(path);
  std::size_t end = path.size();
  while (end > volLen && isPathSeparator(path[end - 1])) --end;
  std::size_t sep = end;
  while (sep > volLen && !isPathSeparator(path[sep - 1])) --sep;
  if (sep > volLen + 1) {
    if (Error err = mkdirAll(path.substr(0, sep - 1))) return err;
  }
  if (::CreateDirectoryW(win32::widePath(path).c_str(), nullptr)) return {};
  const DWORD code = ::GetLastError();
  // Losing a race with another creator, or "a\." and the like.
  if (attributesOf(path, &attrs) && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return {};
  return win32::osError("mkdir", path, code);
}

bool isExist(const Error& err) noexcept {
  return err.code() == std::errc::file_exists;
}

}  // namespace quarnel::platform
