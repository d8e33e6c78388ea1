/*
 * Checks crc32 against fixed values for short strings, then against zlib's own checksum over
 * generated bytes, taken in one call and in two chained ones.
 */
#include "zip/crc32.h"

#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

namespace quarnel::zip {
namespace {

base::Bytes bytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

TEST(Crc32Test, KnownValues) {
  EXPECT_EQ(crc32(0, bytes("")), 0u);
  EXPECT_EQ(crc32(0, bytes("abc")), 0x352441C2u);
  EXPECT_EQ(crc32(0, bytes("123456789")), 0xCBF43926u);
}

TEST(Crc32Test, ChainsAndAgreesWithZlibAtEveryLength) {
  std::vector<unsigned char> data(5000);
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<unsigned char>((i * 131) ^ (i >> 3));
  }
  for (std::size_t len : {1u, 7u, 16u, 63u, 64u, 65u, 255u, 1024u, 4999u}) {
    const base::Bytes all(data.data(), len);
    // The leading :: selects zlib's function; plain crc32 in this namespace is the one under test.
    const auto expect = static_cast<std::uint32_t>(
        ::crc32(0, data.data(), static_cast<uInt>(len)));
    EXPECT_EQ(crc32(0, all), expect) << len;
    // For len 1 half is 0, so the first call covers an empty prefix; 7 splits into 3 and 4.
    const std::size_t half = len / 2;
    EXPECT_EQ(crc32(crc32(0, all.first(half)), all.subspan(half)), expect) << len;
  }
}

}  // namespace
}  // namespace quarnel::zip
