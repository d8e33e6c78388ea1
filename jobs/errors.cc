/*
 * Gives the jobs' failures an error category with texts, and sorts failures of the jobs, the
 * libraries and the system into a FailureKind. A JobErrc reaches its text through make_error_code
 * and jobCategory; failureKind compares the error's code with a table of conditions, so the
 * message plays no part.
 */
#include "jobs/errors.h"

#include <cerrno>
#include <string>
#include <utility>

#include "pak999999/errors.h"
#include "zip/errors.h"

namespace quarnel::jobs {
namespace {

class JobCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "quarnel"; }
  std::string message(int ev) const override {
    // Values outside JobErrc, such as 0, match no case and get the general text below.
    switch (static_cast<JobErrc>(ev)) {
      case JobErrc::overwritesInput: return "refusing to overwrite the archive being read";
      case JobErrc::noSuchMember: return "no such member";
    }
    return "unknown error";
  }
};

// A library's value as the condition its code stands for, in its own
// category: equal to that code and no other.
template <typename E>
std::error_condition conditionOf(E e) noexcept {
  const std::error_code code = make_error_code(e);
  return {code.value(), code.category()};
}

}  // namespace

const std::error_category& jobCategory() noexcept {
  // Categories compare by address, so codes match only while they share one instance.
  static const JobCategory instance;
  return instance;
}

base::Error refusal(std::string_view path) {
  return base::Error(
      make_error_code(JobErrc::overwritesInput),
      "open " + std::string(path) + ": refusing to overwrite the archive being read");
}

FailureKind failureKind(const base::Error& err) {
  using enum FailureKind;
  using pak999999::Errc;
  using zip::FlateErrc;
  using zip::ZipErrc;
  // Built once, on the first call. std::errc has no name for a full quota, hence the raw EDQUOT
  // where the platform defines it.
  static const std::pair<std::error_condition, FailureKind> kinds[] = {
      {conditionOf(base::StreamErrc::eof), endOfData},
      {conditionOf(base::StreamErrc::unexpectedEof), endOfData},
      {conditionOf(Errc::errBadIdent), notAnArchive},
      {conditionOf(ZipErrc::notValid), notAnArchive},
      {conditionOf(Errc::errBadDirLen), damaged},
      {conditionOf(Errc::errBadDirOfs), damaged},
      {conditionOf(Errc::errBadFileLen), damaged},
      {conditionOf(Errc::errBadFilePos), damaged},
      {conditionOf(FlateErrc::corruptInput), damaged},
      {conditionOf(ZipErrc::unsupportedAlgorithm), unsupported},
      {conditionOf(Errc::errNameTooLong), nameTooLong},
      {conditionOf(Errc::errTooManyFiles), tooBig},
      {conditionOf(Errc::errFileTooBig), tooBig},
      {conditionOf(ZipErrc::checksum), checksum},
      {std::make_error_condition(std::errc::no_space_on_device), noSpace},
#ifdef EDQUOT
      {std::error_condition(EDQUOT, std::generic_category()), noSpace},
#endif
      {std::make_error_condition(std::errc::permission_denied), refused},
      {std::make_error_condition(std::errc::operation_not_permitted), refused},
      {std::make_error_condition(std::errc::read_only_file_system), refused},
      {std::make_error_condition(std::errc::io_error), ioError},
      {std::make_error_condition(std::errc::not_enough_memory), outOfMemory},
  };
  for (const auto& [condition, kind] : kinds) {
    // A code equals a condition if its category maps it there, so an errno in the system category
    // can match a generic row too.
    if (err.code() == condition) return kind;
  }
  // Both JobErrc codes end here, having no row, as does ENOENT.
  return other;
}

}  // namespace quarnel::jobs
