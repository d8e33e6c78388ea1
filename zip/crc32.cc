#include "zip/crc32.h"

#if QUARNEL_ISAL
#include <isa-l/crc.h>
#else
#include <libdeflate.h>
#endif

namespace quarnel::zip {

std::uint32_t crc32(std::uint32_t crc, base::Bytes data) noexcept {
  // ISA-L's folding implementation runs several times faster than zlib's
  // table-driven one, which matters at hundreds of MB/s.
#if QUARNEL_ISAL
  return crc32_gzip_refl(crc, data.data(), data.size());
#else
  // libdeflate folds the same way, for builds without ISA-L.
  return libdeflate_crc32(crc, data.data(), data.size());
#endif
}

}  // namespace quarnel::zip
