#include "base/error.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "base/lower.h"
#include "base/utf8.h"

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
      // Greek and Cyrillic, both ranges of capitals.
      {"\xCE\x94\xCE\xB5\xCE\xBD.", "\xCE\xB4\xCE\xB5\xCE\xBD"},
      {"\xD0\x9D\xD0\xB5 \xD1\x83\xD0\xB4\xD0\xB0\xD0\xB5\xD1\x82\xD1\x81\xD1\x8F.",
       "\xD0\xBD\xD0\xB5 \xD1\x83\xD0\xB4\xD0\xB0\xD0\xB5\xD1\x82\xD1\x81\xD1\x8F"},
      {"\xD0\x84 x", "\xD1\x94 x"},
      // Beyond those alphabets, and what is no letter, the system's text
      // stands.
      {"\xC5\x81\xC4\x85" "cze", "\xC5\x81\xC4\x85" "cze"},
      {"\xC3\x97 y", "\xC3\x97 y"},
      {"\xE3\x82\xA2 z", "\xE3\x82\xA2 z"},
      {"\xFF bad", "\xFF bad"},
      {"ERROR_X", "eRROR_X"},
      {"42 failed", "42 failed"},
      {"", ""},
      {".\r\n", ""},
  };
  for (const auto& [system, reason] : cases) EXPECT_EQ(tidyReason(system), reason) << system;
}

// The first letter's rule is narrower than Unicode's lower-case mapping but
// never disagrees with it: every character either stays or becomes what
// names lower-case it to.
TEST(ErrorTest, ReasonsFirstLetterAgreesWithUnicode) {
  for (char32_t c = U' '; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string first;
    appendUtf8(c, &first);
    const std::string got = tidyReason(first + "x");
    if (got != first + "x") {
      ASSERT_EQ(got, lowerName(first) + "x") << "U+" << std::hex << static_cast<std::uint32_t>(c);
    }
  }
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
