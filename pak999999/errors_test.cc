/*
 * Pins the message of each Errc value and checks that equality goes by category and number, not by
 * text.
 */
#include "pak999999/errors.h"

#include <gtest/gtest.h>

namespace pak999999 {
namespace {

// The texts are what users see and scripts match; they are fixed.
TEST(ErrorsTest, TextsAreFixed) {
  struct Case {
    Errc code;
    const char* text;
  };
  // A value added to Errc needs a row here too: the loop checks only what is listed.
  const Case cases[] = {
      {errBadIdent, "pak: bad ident"},
      {errBadDirLen, "pak: bad directory length"},
      {errBadDirOfs, "pak: bad directory offset"},
      {errBadFileLen, "pak: bad file length"},
      {errBadFilePos, "pak: bad file position"},
      {errTooManyFiles, "pak: too many files"},
      {errNameTooLong, "pak: file name too long"},
      {errAlreadyClosed, "pak: already closed"},
      {errFileNotOpen, "pak: file not open"},
      {errFileTooBig, "pak: file too big"},
      {errNoSuchFile, "pak: no such file number"},
      {errEmptyName, "pak: empty file name"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Error(c.code).message(), c.text);
  }
}

TEST(ErrorsTest, ComparedByIdentity) {
  Error err = errBadIdent;
  EXPECT_TRUE(err == errBadIdent);
  EXPECT_FALSE(err == errBadDirLen);
  // Number 1 and the text both match errBadIdent's, so only the category, generic instead of pak,
  // makes the two unequal.
  EXPECT_FALSE(Error(std::error_code(1, std::generic_category()), "pak: bad ident") == errBadIdent);
}

}  // namespace
}  // namespace pak999999
