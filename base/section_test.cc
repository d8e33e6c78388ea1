/*
 * Checks how a window clips reads and reports its end over in-memory sources, and how readFull
 * tells an empty source from one that ends part way.
 */
#include "base/section.h"

#include <gtest/gtest.h>

#include "base/testing/fake_io.h"

namespace quarnel::base {
namespace {

using testing::bytesOf;
using testing::FakeReader;
using testing::FakeReaderAt;

TEST(SectionReaderTest, PositionedReadsAtAndAcrossTheEnd) {
  FakeReaderAt src(bytesOf("0123456789"));
  SectionReader w(&src, 2, 5);  // "23456"
  unsigned char buf[8];
  std::size_t n = 0;

  EXPECT_TRUE(w.readAt(MutableBytes(buf, 3), 1, &n).ok());
  EXPECT_EQ(std::string(buf, buf + n), "345");

  // Offset 3 is source byte 5, two short of the limit at 7, so the request for 8 bytes is cut to
  // 2.
  EXPECT_EQ(w.readAt(MutableBytes(buf, 8), 3, &n), StreamErrc::eof);
  EXPECT_EQ(std::string(buf, buf + n), "56");

  EXPECT_EQ(w.readAt(MutableBytes(buf, 1), 5, &n), StreamErrc::eof);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(w.offset(), 0) << "positioned reads never move the position";
}

TEST(SectionReaderTest, SequentialReadsAdvanceAndEnd) {
  FakeReaderAt src(bytesOf("abcdef"));
  SectionReader w(&src, 1, 4);  // "bcde"
  unsigned char buf[3];
  std::size_t n = 0;
  EXPECT_TRUE(w.read(buf, &n).ok());
  EXPECT_EQ(std::string(buf, buf + n), "bcd");
  // One of the four bytes is left, so it arrives together with eof.
  EXPECT_EQ(w.read(buf, &n), StreamErrc::eof);
  EXPECT_EQ(std::string(buf, buf + n), "e");
  EXPECT_EQ(w.read(buf, &n), StreamErrc::eof);
  EXPECT_EQ(n, 0u);
}

TEST(ReadFullTest, EofVersusUnexpectedEof) {
  struct Case {
    std::string data;
    std::size_t want;
    std::error_code expect;
  };
  const Case cases[] = {
      {"", 4, StreamErrc::eof},
      {"ab", 4, StreamErrc::unexpectedEof},
      {"abcd", 4, {}},
      {"abcdef", 4, {}},
  };
  for (const Case& c : cases) {
    // One byte per read forces readFull to loop: "ab" takes three reads, the third giving eof with
    // two bytes done.
    FakeReader r(bytesOf(c.data), 1);
    unsigned char buf[8];
    std::size_t n = 0;
    Error err = readFull(r, MutableBytes(buf, c.want), &n);
    EXPECT_EQ(err.code(), c.expect) << c.data;
  }
}

}  // namespace
}  // namespace quarnel::base
