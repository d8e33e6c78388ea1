// Byte strings for tests that make images and palettes by hand.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "base/endian.h"

namespace quarnel::art::testing {

using Bytes8 = std::vector<unsigned char>;

// The values as little-endian 32-bit words, one after another.
inline Bytes8 le32s(std::initializer_list<std::uint32_t> values) {
  Bytes8 out;
  for (std::uint32_t v : values) {
    out.resize(out.size() + 4);
    base::putLe32(&out[out.size() - 4], v);
  }
  return out;
}

inline Bytes8 operator+(Bytes8 a, const Bytes8& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace quarnel::art::testing
