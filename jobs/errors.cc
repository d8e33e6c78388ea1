#include "jobs/errors.h"

#include <string>

namespace quarnel::jobs {
namespace {

class JobCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "quarnel"; }
  std::string message(int ev) const override {
    switch (static_cast<JobErrc>(ev)) {
      case JobErrc::overwritesInput: return "refusing to overwrite the archive being read";
      case JobErrc::noSuchMember: return "no such member";
    }
    return "unknown error";
  }
};

}  // namespace

const std::error_category& jobCategory() noexcept {
  static const JobCategory instance;
  return instance;
}

base::Error refusal(std::string_view path) {
  return base::Error(
      make_error_code(JobErrc::overwritesInput),
      "open " + std::string(path) + ": refusing to overwrite the archive being read");
}

}  // namespace quarnel::jobs
