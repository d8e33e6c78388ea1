#include "platform/dir_host.h"

#include "platform/win32/win32.h"

namespace quarnel::platform::host {

using base::Error;

// GetFileAttributes follows links as far as Windows follows them when it
// walks a path: a link to a directory counts as a directory.
Found lookUp(const std::string& path) {
  const DWORD attrs = ::GetFileAttributesW(win32::widePath(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return Found::nothing;
  return (attrs & FILE_ATTRIBUTE_DIRECTORY) ? Found::directory : Found::other;
}

// Windows has no permission bits to give; a new directory inherits its
// parent's access rules.
Error makeDir(const std::string& path, mode_t) {
  if (::CreateDirectoryW(win32::widePath(path).c_str(), nullptr)) return {};
  return win32::lastError("mkdir", path);
}

}  // namespace quarnel::platform::host
