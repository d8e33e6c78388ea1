#include "platform/copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/file.h"

namespace quarnel::platform {
namespace {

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

}  // namespace
}  // namespace quarnel::platform
