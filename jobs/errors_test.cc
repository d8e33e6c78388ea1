/*
 * Checks that failures are told apart by code and category, not by wording. The first test pins
 * the identity and the text of refusal; the second runs failureKind over a table of errors built
 * by the libraries, from errno values and by the jobs.
 */
#include "jobs/errors.h"

#include <cerrno>
#include <system_error>

#include "jobs/jobs.h"
#include "pak999999/errors.h"
#include "zip/errors.h"

#include <gtest/gtest.h>

namespace quarnel::jobs {
namespace {

// The refusal reads like an OS failure of open, but is none: nothing may
// take it for EPERM or any other errno.
TEST(JobErrorsTest, RefusalIsTheJobsOwn) {
  const base::Error err = refusal("out/game.pak");
  EXPECT_EQ(err, JobErrc::overwritesInput);
  // overwritesInput has the value 1, which is also EPERM on Linux, so only the category keeps the
  // two apart.
  EXPECT_TRUE(err.code() != std::errc::operation_not_permitted);
  EXPECT_TRUE(err.code().category() != std::generic_category());
  EXPECT_EQ(err.message(), "open out/game.pak: refusing to overwrite the archive being read");
}

TEST(JobErrorsTest, FailureKindsGoByIdentity) {
  using enum FailureKind;
  struct Case {
    const char* what;
    base::Error err;
    FailureKind kind;
  };
  // The rows that expect other matter as much as the matches: noOpenEntry shares its category with
  // listed ZIP errors but has no row of its own, so a match on category alone would fail here. The
  // call to outOfMemory needs its jobs:: prefix because using enum brings in an enumerator of the
  // same name, which hides the function.
  const Case cases[] = {
      {"nothing left", base::StreamErrc::eof, endOfData},
      {"cut short", base::StreamErrc::unexpectedEof, endOfData},
      {"no PAK ident", pak999999::errBadIdent, notAnArchive},
      {"no ZIP directory", zip::ZipErrc::notValid, notAnArchive},
      {"directory length", pak999999::errBadDirLen, damaged},
      {"directory offset", pak999999::errBadDirOfs, damaged},
      {"member length", pak999999::errBadFileLen, damaged},
      {"member position", pak999999::errBadFilePos, damaged},
      {"Deflate data", zip::corruptInput(12), damaged},
      {"method", zip::ZipErrc::unsupportedAlgorithm, unsupported},
      {"name", pak999999::errNameTooLong, nameTooLong},
      {"members", pak999999::errTooManyFiles, tooBig},
      {"bytes", pak999999::errFileTooBig, tooBig},
      {"CRC-32", zip::ZipErrc::checksum, checksum},
      {"full disk", base::Error::fromErrno("write", "out.pak", ENOSPC), noSpace},
#ifdef EDQUOT
      {"quota", base::Error::fromErrno("write", "out.pak", EDQUOT), noSpace},
#endif
      {"permissions", base::Error::fromErrno("open", "out.pak", EACCES), refused},
      {"not permitted", base::Error::fromErrno("open", "out.pak", EPERM), refused},
      {"read-only", base::Error::fromErrno("open", "out.pak", EROFS), refused},
      {"a failed read", base::Error::fromErrno("read", "in.pak", EIO), ioError},
      {"memory", jobs::outOfMemory(), outOfMemory},
      {"no such file", base::Error::fromErrno("open", "in.pak", ENOENT), other},
      {"the input as output", refusal("in.pak"), other},
      {"no such member", JobErrc::noSuchMember, other},
      {"a caller's fault", zip::ZipErrc::noOpenEntry, other},
      // The text counts for nothing: a PAK error's words on an OS error,
      // and an OS error's on a PAK error.
      {"words alone",
       base::Error(std::make_error_code(std::errc::invalid_argument), "pak: bad ident"), other},
      {"code alone",
       base::Error(std::error_code(pak999999::errBadIdent),
                   "write out.pak: no space left on device"),
       notAnArchive},
  };
  for (const Case& c : cases) {
    // EXPECT lets the loop go on after a mismatch, so one run shows every wrong row, named by its
    // label.
    EXPECT_EQ(failureKind(c.err), c.kind) << c.what;
  }
}

}  // namespace
}  // namespace quarnel::jobs
