#include "base/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace quarnel::base {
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

TEST(ErrorTest, SystemReasonsReadAlikeOnEveryHost) {
  const std::pair<std::string, std::string> cases[] = {
      {"No such file or directory", "no such file or directory"},
      {"The system cannot find the file specified.\r\n",
       "the system cannot find the file specified"},
      {"Access denied. \r\n", "access denied"},
      {"File not found.\n", "file not found"},
      {"The process cannot access the file because it is being used by\r\n"
       "another process.\r\n",
       "the process cannot access the file because it is being used by another process"},
      {"Version 1.2.", "version 1.2"},
      {"Ends in dots...", "ends in dots.."},
      {"\xC3\x84nderung nicht m\xC3\xB6glich.", "\xC3\xA4nderung nicht m\xC3\xB6glich"},
      {"ERROR_X", "eRROR_X"},
      {"42 failed", "42 failed"},
      {"", ""},
      {".\r\n", ""},
  };
  for (const auto& [system, reason] : cases) EXPECT_EQ(tidyReason(system), reason) << system;
}

TEST(ErrorTest, EndOfDataTexts) {
  EXPECT_EQ(Error(StreamErrc::eof).message(), "EOF");
  EXPECT_EQ(Error(StreamErrc::unexpectedEof).message(), "unexpected EOF");
}

TEST(ErrorTest, ComparedByIdentityNotText) {
  // Same text, different identity: a custom text never makes two errors equal.
  Error fake(std::error_code(1, std::generic_category()), "unexpected EOF");
  EXPECT_FALSE(fake == StreamErrc::unexpectedEof);
  Error real = StreamErrc::unexpectedEof;
  EXPECT_TRUE(real == StreamErrc::unexpectedEof);
  EXPECT_FALSE(real == StreamErrc::eof);
  EXPECT_FALSE(real == std::error_code(2, std::generic_category()))
      << "same value, other category";
}

}  // namespace
}  // namespace quarnel::base
