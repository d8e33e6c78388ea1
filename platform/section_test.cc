/*
 * Checks reading through a window onto a larger source, filling a buffer completely and copying a
 * set number of bytes, all against fake streams. Much of it is about how an ending is told: the
 * window hands over its last bytes together with eof when more was asked for, so a caller must use
 * the count before acting on the error. readFull and copyN then differ in what they call a source
 * that ends too soon.
 */
#include "platform/section.h"

#include <gtest/gtest.h>

#include "platform/copy.h"
#include "platform/testing/fake_io.h"

namespace quarnel::platform {
namespace {

using testing::bytesOf;
using testing::FakeReader;
using testing::FakeReaderAt;
using testing::FakeWriteSeeker;

TEST(SectionReaderTest, PositionedReadsAtAndAcrossTheEnd) {
  FakeReaderAt src(bytesOf("0123456789"));
  SectionReader w(&src, 2, 5);  // "23456"
  unsigned char buf[8];
  std::size_t n = 0;

  // Offsets count from the window's start: offset 1 is byte 3 of the source.
  EXPECT_TRUE(w.readAt(MutableBytes(buf, 3), 1, &n).ok());
  EXPECT_EQ(std::string(buf, buf + n), "345");

  // From offset 3 only two of the window's five bytes are left. The source goes on with "789",
  // which must not leak into the buffer.
  EXPECT_EQ(w.readAt(MutableBytes(buf, 8), 3, &n), StreamErrc::eof);
  EXPECT_EQ(std::string(buf, buf + n), "56");

  // Offset 5 is exactly the window's length, so there is nothing to read and the answer is eof
  // with a count of 0.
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
  // Three of the window's four bytes are used up, so "e" comes with eof. The "f" after it lies
  // outside the window.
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
  // Ending before the first byte is eof, and ending part way is unexpectedEof. A source that ends
  // just as the buffer is full counts as success, as does one that has more to give.
  const Case cases[] = {
      {"", 4, StreamErrc::eof},
      {"ab", 4, StreamErrc::unexpectedEof},
      {"abcd", 4, {}},
      {"abcdef", 4, {}},
  };
  for (const Case& c : cases) {
    FakeReader r(bytesOf(c.data), 1);
    unsigned char buf[8];
    std::size_t n = 0;
    Error err = readFull(r, MutableBytes(buf, c.want), &n);
    EXPECT_EQ(err.code(), c.expect) << c.data;
  }
}

TEST(CopyNTest, CopiesExactlyNInBoundedChunks) {
  std::vector<unsigned char> data(100000);
  // The pattern repeats only every 256 bytes, so a single byte lost or doubled shifts the rest and
  // shows in the comparison.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
  FakeReader src(data);
  FakeWriteSeeker dst;
  std::int64_t copied = 0;
  // The source holds 30000 bytes more than asked for, and none of them may reach dst.
  ASSERT_TRUE(copyN(dst, src, 70000, &copied).ok());
  EXPECT_EQ(copied, 70000);
  EXPECT_EQ(dst.data, std::vector<unsigned char>(data.begin(), data.begin() + 70000));
  EXPECT_EQ(dst.writes, 3) << "32768 + 32768 + 4464";
}

TEST(CopyNTest, ShortSourceIsEofAfterCopyingWhatExists) {
  FakeReader src(bytesOf("hello"));
  FakeWriteSeeker dst;
  std::int64_t copied = 0;
  // Running out part way is plain eof here, where readFull would say unexpectedEof; the count
  // tells how far the copy got.
  EXPECT_EQ(copyN(dst, src, 10, &copied), StreamErrc::eof);
  EXPECT_EQ(copied, 5);
}

TEST(CopyNTest, WriteFailureStopsWithItsError) {
  FakeReader src(std::vector<unsigned char>(50000, 'x'));
  FakeWriteSeeker dst;
  // The failure falls within the second chunk: 32768 bytes go through in the first and 7232 in the
  // second, and copied has to count that partial write as well.
  dst.failAt = 40000;
  std::int64_t copied = 0;
  Error err = copyN(dst, src, 50000, &copied);
  EXPECT_EQ(err, std::error_code(ENOSPC, std::generic_category()));
  EXPECT_EQ(copied, 40000);
}

}  // namespace
}  // namespace quarnel::platform
