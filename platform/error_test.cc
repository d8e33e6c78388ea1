#include "platform/error.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "pak999999/errors.h"

namespace quarnel::platform {
namespace {

TEST(ErrorTest, DefaultIsSuccess) {
  Error e;
  EXPECT_TRUE(e.ok());
  EXPECT_FALSE(e);
}

TEST(ErrorTest, OsErrorNamesOperationPathAndLowerCasedReason) {
  Error e = Error::fromErrno("open", "missing.pak", ENOENT);
  EXPECT_FALSE(e.ok());
  EXPECT_EQ(e.message(), "open missing.pak: no such file or directory");
  EXPECT_EQ(e, std::error_code(ENOENT, std::generic_category()));
}

TEST(ErrorTest, EndOfDataTexts) {
  EXPECT_EQ(Error(StreamErrc::eof).message(), "EOF");
  EXPECT_EQ(Error(StreamErrc::unexpectedEof).message(), "unexpected EOF");
}

TEST(ErrorTest, ComparedByIdentityNotText) {
  // Same text, different identity: a custom text never makes two errors equal.
  Error fake(std::error_code(1, std::generic_category()), "pak: bad ident");
  EXPECT_FALSE(fake == pak999999::errBadIdent);
  Error real = pak999999::errBadIdent;
  EXPECT_TRUE(real == pak999999::errBadIdent);
  EXPECT_FALSE(real == pak999999::errBadDirLen);
  EXPECT_FALSE(real == StreamErrc::eof);
}

TEST(ErrorTest, LibraryTexts) {
  struct Case {
    pak999999::Errc code;
    const char* text;
  };
  const Case cases[] = {
      {pak999999::errBadIdent, "pak: bad ident"},
      {pak999999::errBadDirLen, "pak: bad directory length"},
      {pak999999::errBadDirOfs, "pak: bad directory offset"},
      {pak999999::errBadFileLen, "pak: bad file length"},
      {pak999999::errBadFilePos, "pak: bad file position"},
      {pak999999::errTooManyFiles, "pak: too many files"},
      {pak999999::errNameTooLong, "pak: file name too long"},
      {pak999999::errAlreadyClosed, "pak: already closed"},
      {pak999999::errFileNotOpen, "pak: file not open"},
      {pak999999::errFileTooBig, "pak: file too big"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Error(c.code).message(), c.text);
  }
}

}  // namespace
}  // namespace quarnel::platform
