// Failures of the ZIP support, in two closed sets compared by identity: the
// archive's ("zip: ...") and the Deflate codec's ("flate: ..."), each in a
// category of its own so that the prefix of the text tells which layer
// failed.
#pragma once

#include <cstdint>
#include <system_error>

#include "base/error.h"

namespace quarnel::zip {

enum class ZipErrc {
  notValid = 1,           // "zip: not a valid zip file"
  unsupportedAlgorithm,   // "zip: unsupported compression algorithm"
  writeToDirectory,       // "zip: write to directory"
  checksum,               // "zip: checksum error"
  // A ZipWriter called out of turn: these name a fault of the caller.
  alreadyFinished,        // "zip: archive already finished"
  nameTooLong,            // "zip: entry name too long"
  noOpenEntry,            // "zip: no open entry"
  // The central directory holds more values beyond 32 bits than the
  // reader's index can number.
  indexFull,              // "zip: too many large values to index"
};

enum class FlateErrc {
  corruptInput = 1,       // "flate: corrupt input before offset N"
  // zlib refused to start for a reason other than memory (a library of
  // another version, say).
  zlibInit,               // "flate: zlib init failed: REASON"
  // The compressor's output broke a rule it guarantees: a fault in
  // libdeflate or in this code, never in the input.
  internal,               // "flate: internal error: WHAT"
};

const std::error_category& zipCategory() noexcept;
const std::error_category& flateCategory() noexcept;

inline std::error_code make_error_code(ZipErrc e) noexcept {
  return {static_cast<int>(e), zipCategory()};
}

inline std::error_code make_error_code(FlateErrc e) noexcept {
  return {static_cast<int>(e), flateCategory()};
}

}  // namespace quarnel::zip

template <>
struct std::is_error_code_enum<quarnel::zip::ZipErrc> : std::true_type {};
template <>
struct std::is_error_code_enum<quarnel::zip::FlateErrc> : std::true_type {};

namespace quarnel::zip {

// FlateErrc::corruptInput with its text "flate: corrupt input before offset
// N", N being the count of compressed bytes consumed when the fault was met.
base::Error corruptInput(std::int64_t offset);

}  // namespace quarnel::zip
