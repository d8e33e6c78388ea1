// The archive library's failures: a closed set of values with constant
// texts, compared by identity (`err == pak999999::errBadIdent`).
//
// The exported names here (UpperCamelCase calls and fields, `err...` values,
// `Max...` limits) are the library's stable API and keep their spelling;
// lowerCamelCase names are internal.
#pragma once

#include <system_error>

#include "base/error.h"

namespace pak999999 {

// The layer below, by its short name, and its one error type, which every
// call of the library returns.
namespace base = ::quarnel::base;
using base::Error;

enum class Errc {
  errBadIdent = 1,
  errBadDirLen,
  errBadDirOfs,
  errBadFileLen,
  errBadFilePos,
  errTooManyFiles,
  errNameTooLong,
  errAlreadyClosed,
  errFileNotOpen,
  errFileTooBig,
  errNoSuchFile,
  errEmptyName,
};

// Lets callers and the library write the values by their short names.
using enum Errc;

const std::error_category& category() noexcept;

inline std::error_code make_error_code(Errc e) noexcept {
  return {static_cast<int>(e), category()};
}

}  // namespace pak999999

template <>
struct std::is_error_code_enum<pak999999::Errc> : std::true_type {};
