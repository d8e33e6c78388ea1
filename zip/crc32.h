// CRC-32 of IEEE 802.3, as ZIP and gzip use it.
#pragma once

#include <cstdint>

#include "base/io.h"

namespace quarnel::zip {

// Extends crc (0 for an empty prefix) over data; crc32(crc32(0, a), b) equals
// crc32(0, a followed by b).
std::uint32_t crc32(std::uint32_t crc, base::Bytes data) noexcept;

}  // namespace quarnel::zip
