/*
 * Moves a set number of bytes through one heap buffer, alternating one read with one write.
 */
#include "platform/copy.h"

#include <algorithm>
#include <memory>

namespace quarnel::platform {

using base::Bytes;
using base::Error;
using base::MutableBytes;
using base::Reader;
using base::StreamErrc;
using base::Writer;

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
    // Bytes can arrive together with an error, so they are written before rerr is looked at; a
    // write error then wins over the read error.
    if (got > 0) {
      std::size_t put = 0;
      Error werr = dst.write(Bytes(buf.get(), got), &put);
      *copied += static_cast<std::int64_t>(put);
      if (werr) return werr;
    }
    if (rerr == StreamErrc::eof) {
      // An eof that comes along with the last byte wanted is still success.
      if (*copied < n) return StreamErrc::eof;
      break;
    }
    if (rerr) return rerr;
  }
  return {};
}

}  // namespace quarnel::platform
