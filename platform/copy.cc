#include "platform/copy.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace quarnel::platform {

Error copyN(Writer& dst, Reader& src, std::int64_t n, std::int64_t* copied) {
  *copied = 0;
  if (n <= 0) return {};
  const std::size_t bufSize =
      static_cast<std::size_t>(std::min<std::int64_t>(n, copyChunk));
  std::unique_ptr<unsigned char[]> buf(new unsigned char[bufSize]);
  while (*copied < n) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(n - *copied, static_cast<std::int64_t>(bufSize)));
    std::size_t got = 0;
    Error rerr = src.read(MutableBytes(buf.get(), want), &got);
    if (got > 0) {
      std::size_t put = 0;
      Error werr = dst.write(Bytes(buf.get(), got), &put);
      *copied += static_cast<std::int64_t>(put);
      if (werr) return werr;
    }
    if (rerr == StreamErrc::eof) {
      if (*copied < n) return StreamErrc::eof;
      break;
    }
    if (rerr) return rerr;
  }
  return {};
}

std::int64_t copyFileRange(File& src, std::optional<std::int64_t> off,
                           File& dst, std::int64_t n) noexcept {
  // A kernel without the call says so once; later files skip the attempt.
  static bool unsupported = false;
  std::int64_t done = 0;
  while (done < n && !unsupported) {
    loff_t from = off ? static_cast<loff_t>(*off + done) : 0;
    const ssize_t r =
        ::copy_file_range(src.fd_, off ? &from : nullptr, dst.fd_, nullptr,
                          static_cast<std::size_t>(n - done), 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno == ENOSYS) unsupported = true;
    if (r <= 0) break;
    done += r;
  }
  return done;
}

}  // namespace quarnel::platform
