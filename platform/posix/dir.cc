#include "platform/dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace quarnel::platform {

using base::Error;

Error mkdirAll(const std::string& path, mode_t mode) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Error::fromErrno("mkdir", path, ENOTDIR);
  }
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  const std::size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
  if (slash != std::string::npos && slash > 0) {
    if (Error err = mkdirAll(path.substr(0, slash), mode)) return err;
  }
  if (::mkdir(path.c_str(), mode) == 0) return {};
  const int mkdirErrno = errno;
  // "a/." and the like fail with EEXIST although the directory is there;
  // so does losing a race with another creator.
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return Error::fromErrno("mkdir", path, mkdirErrno);
}

bool isExist(const Error& err) noexcept {
  return err.code() == std::errc::file_exists;
}

}  // namespace quarnel::platform
