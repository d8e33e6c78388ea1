// Raw Deflate data made by zlib, for tests of the decoding side.
#pragma once

#include <zlib.h>

#include <vector>

namespace quarnel::zip::testing {

// The whole of data as one raw Deflate stream (no zlib or gzip wrapper);
// level 0 gives stored blocks only.
inline std::vector<unsigned char> deflateRaw(const std::vector<unsigned char>& data,
                                             int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return {};
  }
  std::vector<unsigned char> out(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = const_cast<unsigned char*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int ret = deflate(&z, Z_FINISH);
  out.resize(ret == Z_STREAM_END ? z.total_out : 0);
  deflateEnd(&z);
  return out;
}

}  // namespace quarnel::zip::testing
