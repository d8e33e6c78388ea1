/*
 * Pins down how an Error reads as text and what makes two of them equal.
 */
#include "platform/error.h"

#include <cerrno>

#include <gtest/gtest.h>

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
  // The code keeps errnum, so a caller can test for ENOENT without parsing the text.
  EXPECT_EQ(e, std::error_code(ENOENT, std::generic_category()));
}

TEST(ErrorTest, EndOfDataTexts) {
  EXPECT_EQ(Error(StreamErrc::eof).message(), "EOF");
  EXPECT_EQ(Error(StreamErrc::unexpectedEof).message(), "unexpected EOF");
}

TEST(ErrorTest, ComparedByIdentityNotText) {
  // Same text, different identity: a custom text never makes two errors equal.
  Error fake(std::error_code(1, std::generic_category()), "unexpected EOF");
  // The borrowed text does not help: fake's code is 1 in the generic category.
  EXPECT_FALSE(fake == StreamErrc::unexpectedEof);
  Error real = StreamErrc::unexpectedEof;
  EXPECT_TRUE(real == StreamErrc::unexpectedEof);
  EXPECT_FALSE(real == StreamErrc::eof);
  // Equal numbers in different categories are different conditions, so a stream value is not taken
  // for an errno value.
  EXPECT_FALSE(real == std::error_code(2, std::generic_category()))
      << "same value, other category";
}

}  // namespace
}  // namespace quarnel::platform
