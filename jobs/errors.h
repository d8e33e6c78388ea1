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

// What a failure means to the person who met it, for a front end that
// explains it in plain words beside the failure's own text, which stays as
// it is. A closed set, told apart by the failure's identity, never by its
// text.
enum class FailureKind {
  other,
  // A record or a member's bytes run past the end of the file ("EOF",
  // "unexpected EOF"): cut short while the header or directory was read,
  // else a member whose data runs past the end.
  endOfData,
  // Neither a PAK archive (its ident) nor a ZIP file (its directory).
  notAnArchive,
  // A PAK header or directory entry, or compressed data, that no archive
  // can hold.
  damaged,
  // A ZIP entry compressed by a method the reader lacks.
  unsupported,
  // A member's name past the PAK format's limit.
  nameTooLong,
  // More members, or more bytes, than a PAK archive can hold.
  tooBig,
  // A ZIP entry whose data does not match its CRC-32.
  checksum,
  // A full disk or quota.
  noSpace,
  // The system refused the operation (permissions, a read-only place).
  refused,
  // A read or a write that failed (EIO): a failing disk, or a file that
  // changed or went away while it was read.
  ioError,
  outOfMemory,
};

FailureKind failureKind(const base::Error& err);

}  // namespace quarnel::jobs

template <>
struct std::is_error_code_enum<quarnel::jobs::JobErrc> : std::true_type {};
