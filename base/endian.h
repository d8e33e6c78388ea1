// Explicit little-endian encoding, independent of the host's byte order.
#pragma once

#include <cstdint>

namespace quarnel::base {

// Needs two readable bytes but no alignment: 0x34, 0x12 gives 0x1234.
inline std::uint16_t getLe16(const unsigned char* p) noexcept {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened before its shift; as a plain int, a last byte of 0x80 or more would be
// shifted into the sign bit.
inline std::uint32_t getLe32(const unsigned char* p) noexcept {
  return static_cast<std::uint32_t>(p[0]) |
         (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}

// The low word comes first. The high one is widened before the shift, since shifting a 32-bit
// value by 32 is undefined.
inline std::uint64_t getLe64(const unsigned char* p) noexcept {
  return static_cast<std::uint64_t>(getLe32(p)) |
         (static_cast<std::uint64_t>(getLe32(p + 4)) << 32);
}

inline void putLe16(unsigned char* p, std::uint16_t v) noexcept {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

// Each cast keeps the low eight bits of the shifted value, so getLe32 reads the same number back.
inline void putLe32(unsigned char* p, std::uint32_t v) noexcept {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

inline void putLe64(unsigned char* p, std::uint64_t v) noexcept {
  putLe32(p, static_cast<std::uint32_t>(v));
  putLe32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace quarnel::base
