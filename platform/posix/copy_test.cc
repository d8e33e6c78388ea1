/*
 * Checks how copyFileRange moves bytes between two open files and what it does to their positions.
 * The destination is written at its current position; the source is read at a given offset, or at
 * its own position when none is given. Each test starts with ten known digits in the source and an
 * empty destination, and reads the result back through the destination's own descriptor.
 */
#include "platform/copy.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/file.h"

namespace quarnel::platform {
namespace {

using base::Bytes;
using base::MutableBytes;

Bytes bytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// readAt leaves the file position alone, so looking does not disturb a later copy. The files are
// shorter than the buffer, so the read ends with eof; that is ignored, as n still holds the bytes
// read.
std::string contents(File& f) {
  std::string s(1 << 10, '\0');
  std::size_t n = 0;
  base::ignoreError(
      f.readAt(MutableBytes(reinterpret_cast<unsigned char*>(s.data()), s.size()), 0, &n));
  s.resize(n);
  return s;
}

class CopyFileRangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Other test runs may share the directory.
    const std::string base =
        ::testing::TempDir() + "/copy_file_range." + std::to_string(::getpid());
    // The names are removed right after opening; the open descriptors keep the files alive, so no
    // TearDown is needed.
    ASSERT_TRUE(File::create(base + ".src", &src_).ok());
    ASSERT_TRUE(File::create(base + ".dst", &dst_).ok());
    ::unlink((base + ".src").c_str());
    ::unlink((base + ".dst").c_str());
    std::size_t n = 0;
    // This leaves the source's position at 10, its end, which the tests without an offset depend
    // on.
    ASSERT_TRUE(src_.write(bytes("0123456789"), &n).ok());
  }
  File src_;
  File dst_;
};

TEST_F(CopyFileRangeTest, CopiesFromOffsetAndAdvancesTheDestination) {
  // Offset 2 gives "234" and offset 8 gives "8", written one after the other since the
  // destination's position moves on.
  EXPECT_EQ(copyFileRange(src_, 2, dst_, 3), 3);
  EXPECT_EQ(copyFileRange(src_, 8, dst_, 1), 1);
  EXPECT_EQ(contents(dst_), "2348");
  EXPECT_EQ(copyFileRange(src_, std::nullopt, dst_, 5), 0)
      << "the source's position stayed at its end";
}

TEST_F(CopyFileRangeTest, CopiesFromThePositionAndAdvancesIt) {
  ASSERT_TRUE(src_.seek(4).ok());
  // From position 4 the first copy takes "456" and leaves the position at 7, where the second
  // takes "78".
  EXPECT_EQ(copyFileRange(src_, std::nullopt, dst_, 3), 3);
  EXPECT_EQ(copyFileRange(src_, std::nullopt, dst_, 2), 2);
  EXPECT_EQ(contents(dst_), "45678");
}

TEST_F(CopyFileRangeTest, StopsWhereTheSourceEnds) {
  // Only bytes 7 to 9 are left, so the count falls short of the 100 asked for; a start beyond the
  // end copies nothing.
  EXPECT_EQ(copyFileRange(src_, 7, dst_, 100), 3);
  EXPECT_EQ(copyFileRange(src_, 50, dst_, 5), 0);
  EXPECT_EQ(contents(dst_), "789");
}

TEST_F(CopyFileRangeTest, DeclinesSilentlyWhereTheKernelCannot) {
  File device;
  ASSERT_TRUE(File::create("/dev/null", &device).ok());
  EXPECT_EQ(copyFileRange(src_, 0, device, 4), 0) << "not a regular file";
  File closed;
  EXPECT_EQ(copyFileRange(src_, 0, closed, 4), 0) << "no descriptor";
  // A refusal for one pair of files must not switch the call off for later ones; only ENOSYS does
  // that.
  EXPECT_EQ(copyFileRange(src_, 0, dst_, 4), 4) << "still usable";
  EXPECT_EQ(contents(dst_), "0123");
}

}  // namespace
}  // namespace quarnel::platform
