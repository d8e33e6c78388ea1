/*
 * Looks up and makes single directories through stat and mkdir, turning a failed mkdir into an
 * Error that names the path.
 */
#include "platform/dir_host.h"

#include <sys/stat.h>

#include <cerrno>

namespace quarnel::platform::host {

using base::Error;

// Links are followed, so a link to a directory is a directory. Any failed stat counts as nothing,
// a dangling link included.
Found lookUp(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Found::nothing;
  return S_ISDIR(st.st_mode) ? Found::directory : Found::other;
}

Error makeDir(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) == 0) return {};
  return Error::fromErrno("mkdir", path, errno);
}

}  // namespace quarnel::platform::host
