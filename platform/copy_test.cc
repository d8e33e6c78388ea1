#include "platform/copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/file.h"
#include "platform/testing/fake_io.h"

namespace quarnel::platform {
namespace {

using testing::bytesOf;
using testing::FakeReader;
using testing::FakeWriteSeeker;

std::string contents(int fd) {
  std::string s(1 << 20, '\0');
  const ssize_t n = ::pread(fd, s.data(), s.size(), 0);
  s.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return s;
}

class CopyFileRangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Other test runs may share the directory.
    const std::string base =
        ::testing::TempDir() + "/copy_file_range." + std::to_string(::getpid());
    ASSERT_TRUE(File::create(base + ".src", &src_).ok());
    ASSERT_TRUE(File::create(base + ".dst", &dst_).ok());
    ::unlink((base + ".src").c_str());
    ::unlink((base + ".dst").c_str());
    std::size_t n = 0;
    ASSERT_TRUE(src_.write(Bytes(reinterpret_cast<const unsigned char*>("0123456789"), 10), &n).ok());
  }
  File src_;
  File dst_;
};

TEST_F(CopyFileRangeTest, CopiesFromOffsetAndAdvancesTheDestination) {
  EXPECT_EQ(copyFileRange(src_.fd(), 2, dst_.fd(), 3), 3);
  EXPECT_EQ(copyFileRange(src_.fd(), 8, dst_.fd(), 1), 1);
  EXPECT_EQ(contents(dst_.fd()), "2348");
}

TEST_F(CopyFileRangeTest, StopsWhereTheSourceEnds) {
  EXPECT_EQ(copyFileRange(src_.fd(), 7, dst_.fd(), 100), 3);
  EXPECT_EQ(copyFileRange(src_.fd(), 50, dst_.fd(), 5), 0);
  EXPECT_EQ(contents(dst_.fd()), "789");
}

TEST_F(CopyFileRangeTest, DeclinesSilentlyWhereTheKernelCannot) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  EXPECT_EQ(copyFileRange(src_.fd(), 0, pipeFds[1], 4), 0);
  EXPECT_EQ(copyFileRange(src_.fd(), 0, -1, 4), 0);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  EXPECT_EQ(copyFileRange(src_.fd(), 0, dst_.fd(), 4), 4) << "still usable";
}

TEST(CopyNTest, CopiesExactlyNInBoundedChunks) {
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
  EXPECT_EQ(copyN(dst, src, 10, &copied), StreamErrc::eof);
  EXPECT_EQ(copied, 5);
}

TEST(CopyNTest, WriteFailureStopsWithItsError) {
  FakeReader src(std::vector<unsigned char>(50000, 'x'));
  FakeWriteSeeker dst;
  dst.failAt = 40000;
  std::int64_t copied = 0;
  Error err = copyN(dst, src, 50000, &copied);
  EXPECT_EQ(err, std::error_code(ENOSPC, std::generic_category()));
  EXPECT_EQ(copied, 40000);
}

}  // namespace
}  // namespace quarnel::platform
