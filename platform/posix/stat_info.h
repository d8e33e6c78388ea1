// For the platform layer's own sources: what a stat record says, as a
// FileInfo.
#pragma once

#include <sys/stat.h>

#include "platform/file.h"

namespace quarnel::platform {

inline FileInfo infoOf(const struct stat& st) noexcept {
  FileInfo info;
  info.dev = st.st_dev;
  info.ino = st.st_ino;
  info.size = st.st_size;
  info.regular = S_ISREG(st.st_mode);
  return info;
}

}  // namespace quarnel::platform
