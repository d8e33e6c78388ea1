#include "platform/replace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quarnel::platform {

using base::Error;

Error replaceFile(const std::string& from, const std::string& to) {
  // The new file was made with the default bits; the old one's, chosen by
  // its owner, are what the file at to has always had.
  struct stat st;
  if (::stat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      ::chmod(from.c_str(), st.st_mode & 07777) != 0) {
    return Error::fromErrno("rename", to, errno);
  }
  if (std::rename(from.c_str(), to.c_str()) != 0) return Error::fromErrno("rename", to, errno);
  return {};
}

Error removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return Error::fromErrno("remove", path, errno);
  return {};
}

}  // namespace quarnel::platform
