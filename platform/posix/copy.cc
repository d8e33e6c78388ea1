#include "platform/copy.h"

#include <unistd.h>

#include <cerrno>

#include "platform/posix/stat_info.h"

namespace quarnel::platform {

#ifdef __linux__
std::int64_t copyFileRange(File& src, std::optional<std::int64_t> off,
                           File& dst, std::int64_t n) noexcept {
  // A kernel without the call says so once; later files skip the attempt.
  static bool unsupported = false;
  std::int64_t done = 0;
  while (done < n && !unsupported) {
    loff_t from = off ? static_cast<loff_t>(*off + done) : 0;
    const ssize_t r =
        ::copy_file_range(fdOf(src), off ? &from : nullptr, fdOf(dst), nullptr,
                          static_cast<std::size_t>(n - done), 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno == ENOSYS) unsupported = true;
    if (r <= 0) break;
    done += r;
  }
  return done;
}
#else
// Other POSIX systems (macOS, emscripten's) have no such call: every copy
// goes through the process.
std::int64_t copyFileRange(File&, std::optional<std::int64_t>, File&, std::int64_t) noexcept {
  return 0;
}
#endif

}  // namespace quarnel::platform
