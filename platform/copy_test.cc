/*
 * Checks copyN on fake streams for its chunk sizes, a short source and a failing destination.
 */
#include "platform/copy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "base/testing/fake_io.h"

namespace quarnel::platform {
namespace {

using base::Error;
using base::StreamErrc;
using base::testing::bytesOf;
using base::testing::FakeReader;
using base::testing::FakeWriteSeeker;

TEST(CopyNTest, CopiesExactlyNInBoundedChunks) {
  // The source is longer than n, so a copy that ran on to its end would be caught.
  std::vector<unsigned char> data(100000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
  FakeReader src(data);
  FakeWriteSeeker dst;
  std::int64_t copied = 0;
  ASSERT_TRUE(copyN(dst, src, 70000, &copied).ok());
  EXPECT_EQ(copied, 70000);
  EXPECT_EQ(dst.data, std::vector<unsigned char>(data.begin(), data.begin() + 70000));
  EXPECT_EQ(dst.writes, 3) << "32768 + 32768 + 4464";
}

TEST(CopyNTest, ShortSourceIsEofAfterCopyingWhatExists) {
  FakeReader src(bytesOf("hello"));
  FakeWriteSeeker dst;
  std::int64_t copied = 0;
  // The five bytes reach dst and are counted before the eof is reported.
  EXPECT_EQ(copyN(dst, src, 10, &copied), StreamErrc::eof);
  EXPECT_EQ(copied, 5);
}

TEST(CopyNTest, WriteFailureStopsWithItsError) {
  FakeReader src(std::vector<unsigned char>(50000, 'x'));
  FakeWriteSeeker dst;
  // The first chunk puts 32768 bytes; the second brings 17232, of which 7232 are accepted before
  // the failure, and copied counts those too.
  dst.failAt = 40000;
  std::int64_t copied = 0;
  Error err = copyN(dst, src, 50000, &copied);
  EXPECT_EQ(err, std::error_code(ENOSPC, std::generic_category()));
  EXPECT_EQ(copied, 40000);
}

}  // namespace
}  // namespace quarnel::platform
