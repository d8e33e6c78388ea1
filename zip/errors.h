// Failures of the ZIP layer: a closed set of values with constant texts,
// compared by identity. A corrupt Deflate stream is reported as
// `corruptInput` with the offset appended to the text (see corruptInput()).
#pragma once

#include <cstdint>
#include <system_error>

#include "platform/error.h"

namespace quarnel::zip {

enum class ZipErrc {
  notValid = 1,           // "zip: not a valid zip file"
  unsupportedAlgorithm,   // "zip: unsupported compression algorithm"
  writeToDirectory,       // "zip: write to directory"
  checksum,               // "zip: checksum error"
  corruptInput,           // "flate: corrupt input before offset N"
};

const std::error_category& zipCategory() noexcept;

inline std::error_code make_error_code(ZipErrc e) noexcept {
  return {static_cast<int>(e), zipCategory()};
}

}  // namespace quarnel::zip

template <>
struct std::is_error_code_enum<quarnel::zip::ZipErrc> : std::true_type {};

namespace quarnel::zip {

// "flate: corrupt input before offset N", N being the count of compressed
// bytes consumed when the fault was met.
platform::Error corruptInput(std::int64_t offset);

}  // namespace quarnel::zip
