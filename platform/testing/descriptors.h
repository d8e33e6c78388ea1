// The process's open descriptors as tests see them: how many there are, and
// a way to lose one behind its owner's back.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <cstring>

#include "platform/file.h"

namespace quarnel::platform::testing {

#ifdef _WIN32
// How many handles the process holds open, so that a test can tell whether
// a call left one behind; 0 where the system does not say (wine).
inline std::size_t openDescriptorCount() {
  DWORD n = 0;
  ::GetProcessHandleCount(::GetCurrentProcess(), &n);
  return n;
}

// Closes f's handle while f still holds it, as if the system had lost it:
// every later call on f fails with ERROR_INVALID_HANDLE.
inline void loseDescriptor(const File& f) {
  ::CloseHandle(reinterpret_cast<HANDLE>(f.native()));
}
#else
// How many descriptors the process holds open, so that a test can tell
// whether a call left one behind.
inline std::size_t openDescriptorCount() {
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return 0;
  std::size_t n = 0;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
  }
  ::closedir(d);
  return n - 1;  // the listing's own
}

// Closes f's descriptor while f still holds it, as if the system had lost
// it: every later call on f fails with EBADF.
inline void loseDescriptor(const File& f) { ::close(static_cast<int>(f.native())); }

#endif

}  // namespace quarnel::platform::testing
