// Failures of the image decoders: a closed set compared by identity
// (`err == ArtErrc::truncated`), each text starting "art: ".
#pragma once

#include <system_error>

#include "base/error.h"

namespace quarnel::art {

enum class ArtErrc {
  truncated = 1,     // "art: image data cut short"
  badHeader,         // "art: bad header"
  // A well-formed header of a kind this library does not decode (a 1-bit
  // PCX, a TGA of type 32, ...).
  unsupported,       // "art: unsupported image type"
  tooLarge,          // "art: image larger than 16384 x 16384 or 64 Mi pixels"
  badRunLength,      // "art: run-length data overruns the image"
  badColourIndex,    // "art: colour index outside the colour map"
  noSuchMipLevel,    // "art: no such mip level"
  notAPalette,       // "art: not a palette"
  // The data goes on past the image its header describes, where the format
  // has nothing after it: a sign the bytes are not that format at all.
  trailingData,      // "art: data left after the image"
};

const std::error_category& category() noexcept;

inline std::error_code make_error_code(ArtErrc e) noexcept {
  return {static_cast<int>(e), category()};
}

}  // namespace quarnel::art

template <>
struct std::is_error_code_enum<quarnel::art::ArtErrc> : std::true_type {};
