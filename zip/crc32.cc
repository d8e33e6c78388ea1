#include "zip/crc32.h"

#include <isa-l/crc.h>

namespace quarnel::zip {

std::uint32_t crc32(std::uint32_t crc, platform::Bytes data) noexcept {
  // ISA-L's folding implementation runs several times faster than zlib's
  // table-driven one, which matters at hundreds of MB/s.
  return crc32_gzip_refl(crc, data.data(), data.size());
}

}  // namespace quarnel::zip
