// The PAK file format, shared by the reader and the writer: a 12-byte header
// at offset 0, member data stored verbatim, and a directory of 64-byte
// entries. Every number is an unsigned 32-bit little-endian value.
//
// The exported names here (UpperCamelCase calls and fields, `err...` values,
// `Max...` limits) are the library's stable API and keep their spelling;
// lowerCamelCase names are internal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/endian.h"

namespace pak999999 {

// Most members in one archive.
inline constexpr std::uint32_t MaxFiles = 999999;
// Longest member name in bytes: the width of the name field.
inline constexpr std::size_t MaxFileName = 56;
// Largest offset or length; no member and no directory may end beyond it.
inline constexpr std::uint32_t MaxOffset = 2147483647;

// "PACK" read as a little-endian 32-bit value.
inline constexpr std::uint32_t pakIdent = 0x4B434150;
inline constexpr std::size_t headerSize = 12;
inline constexpr std::size_t entrySize = 64;

struct pakHeader {
  std::uint32_t Ident = 0;
  std::uint32_t Dirofs = 0;
  std::uint32_t Dirlen = 0;

  static pakHeader decode(const unsigned char* p) noexcept {
    return {::quarnel::base::getLe32(p), ::quarnel::base::getLe32(p + 4),
            ::quarnel::base::getLe32(p + 8)};
  }
  void encode(unsigned char* p) const noexcept {
    ::quarnel::base::putLe32(p, Ident);
    ::quarnel::base::putLe32(p + 4, Dirofs);
    ::quarnel::base::putLe32(p + 8, Dirlen);
  }
};

struct pakEntry {
  // The name's bytes, NUL-padded; a 56-byte name has no terminator.
  std::array<unsigned char, MaxFileName> Name{};
  std::uint32_t Filepos = 0;
  std::uint32_t Filelen = 0;

  static pakEntry decode(const unsigned char* p) noexcept {
    pakEntry e;
    for (std::size_t i = 0; i < MaxFileName; ++i) e.Name[i] = p[i];
    e.Filepos = ::quarnel::base::getLe32(p + MaxFileName);
    e.Filelen = ::quarnel::base::getLe32(p + MaxFileName + 4);
    return e;
  }
  void encode(unsigned char* p) const noexcept {
    for (std::size_t i = 0; i < MaxFileName; ++i) p[i] = Name[i];
    ::quarnel::base::putLe32(p + MaxFileName, Filepos);
    ::quarnel::base::putLe32(p + MaxFileName + 4, Filelen);
  }
  // Length of the stored name: up to the first NUL, or the whole field.
  std::size_t nameLength() const noexcept {
    std::size_t n = 0;
    while (n < MaxFileName && Name[n] != 0) ++n;
    return n;
  }
};

}  // namespace pak999999
