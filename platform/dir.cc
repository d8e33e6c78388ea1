#include "platform/dir.h"

#include <cerrno>
#include <system_error>

#include "base/path.h"
#include "platform/dir_host.h"

namespace quarnel::platform {

using base::Error;

Error mkdirAll(const std::string& path, mode_t mode) {
  switch (host::lookUp(path)) {
    case host::Found::directory:
      return {};
    case host::Found::other:
      return Error::fromErrno("mkdir", path, ENOTDIR);
    case host::Found::nothing:
      break;
  }
  // The parent first, unless it is the volume or its root, which are never
  // created.
  const std::size_t volume = base::volumeNameLength(path);
  std::size_t end = path.size();
  while (end > volume && base::isPathSeparator(path[end - 1])) --end;
  std::size_t sep = end;
  while (sep > volume && !base::isPathSeparator(path[sep - 1])) --sep;
  if (sep > volume + 1) {
    if (Error err = mkdirAll(path.substr(0, sep - 1), mode)) return err;
  }
  Error err = host::makeDir(path, mode);
  // "a/." and the like fail with EEXIST although the directory is there;
  // so does losing a race with another creator.
  if (err && host::lookUp(path) == host::Found::directory) return {};
  return err;
}

bool isExist(const Error& err) noexcept {
  return err.code() == std::errc::file_exists;
}

}  // namespace quarnel::platform
