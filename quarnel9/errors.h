// The jobs' own failures, beside those of the libraries they run: a closed
// set compared by identity, like the libraries' own.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"

namespace quarnel::jobs {

enum class JobErrc {
  // An output path names the input archive, under whatever name: opening it
  // for writing would truncate what is still to be read.
  overwritesInput = 1,  // "open PATH: refusing to overwrite the archive being read"
};

class JobCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "quarnel"; }
  std::string message(int ev) const override {
    switch (static_cast<JobErrc>(ev)) {
      case JobErrc::overwritesInput: return "refusing to overwrite the archive being read";
    }
    return "unknown error";
  }
};

inline const std::error_category& jobCategory() noexcept {
  static const JobCategory instance;
  return instance;
}

inline std::error_code make_error_code(JobErrc e) noexcept {
  return {static_cast<int>(e), jobCategory()};
}

// JobErrc::overwritesInput for the output at path.
inline base::Error refusal(std::string_view path) {
  return base::Error(make_error_code(JobErrc::overwritesInput),
                         "open " + std::string(path) +
                             ": refusing to overwrite the archive being read");
}

}  // namespace quarnel::jobs

template <>
struct std::is_error_code_enum<quarnel::jobs::JobErrc> : std::true_type {};
