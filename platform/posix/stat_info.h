// For the platform layer's own sources: what a stat record says, as a
// FileInfo, and the descriptor a File holds.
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

inline int fdOf(const File& f) noexcept { return static_cast<int>(f.native()); }

}  // namespace quarnel::platform
