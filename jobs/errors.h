// The jobs' own failures, beside those of the libraries they run: a closed
// set compared by identity, like the libraries' own.
#pragma once

#include <string_view>
#include <system_error>

#include "base/error.h"

namespace quarnel::jobs {

enum class JobErrc {
  // An output path names the input archive, under whatever name: opening it
  // for writing would truncate what is still to be read.
  overwritesInput = 1,  // "open PATH: refusing to overwrite the archive being read"
  // A member asked for by its number, which the archive does not have.
  noSuchMember,  // "no such member"
};

const std::error_category& jobCategory() noexcept;

inline std::error_code make_error_code(JobErrc e) noexcept {
  return {static_cast<int>(e), jobCategory()};
}

// JobErrc::overwritesInput for the output at path.
base::Error refusal(std::string_view path);

}  // namespace quarnel::jobs

template <>
struct std::is_error_code_enum<quarnel::jobs::JobErrc> : std::true_type {};
