/*
 * Runs File, statPath, mkdirAll and isExist against the host's file system, with a ScratchDir in
 * each test to supply the paths. One File object is often opened, closed and opened again within a
 * test. Results are judged by the bytes read back, the FileInfo fields and the wording of the
 * errors.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/dir.h"
#include "platform/testing/scratch_dir.h"

namespace quarnel::platform {
namespace {

using base::Bytes;
using base::Error;
using base::MutableBytes;
using base::StreamErrc;
using testing::ScratchDir;

Bytes bytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Reads from the current position to eof. The 7-byte buffer makes a ten-byte file take more than
// one read. An error other than eof fails the test but still ends the loop, with what was read so
// far returned.
std::string readAll(File& f) {
  std::string out;
  unsigned char buf[7];
  for (;;) {
    std::size_t n = 0;
    Error err = f.read(MutableBytes(buf), &n);
    out.append(reinterpret_cast<const char*>(buf), n);
    if (err) {
      EXPECT_EQ(err, StreamErrc::eof);
      return out;
    }
  }
}

TEST(FileTest, CreateTruncatesInPlaceAndCreateNewRefusesWhatExists) {
  ScratchDir d;
  const std::string p = d.at("f");
  File f;
  ASSERT_TRUE(File::createNew(p, &f).ok());
  std::size_t n = 0;
  ASSERT_TRUE(f.write(bytes("0123456789"), &n).ok());
  FileInfo before;
  ASSERT_TRUE(f.stat(&before).ok());
  EXPECT_EQ(before.size, 10);
  EXPECT_TRUE(before.regular);
  ASSERT_TRUE(f.close().ok());

  Error err = File::createNew(p, &f);
  EXPECT_TRUE(isExist(err)) << err.message();
  EXPECT_TRUE(err.message().starts_with("open " + p + ": ")) << err.message();

  // Both ways of truncating must empty the existing file, not put a new one in its place; the
  // device and inode taken earlier show which happened.
  for (auto* create : {&File::create, &File::createWriteOnly}) {
    ASSERT_TRUE(create(p, &f).ok());
    FileInfo after;
    ASSERT_TRUE(f.stat(&after).ok());
    EXPECT_EQ(after.size, 0);
    EXPECT_EQ(std::pair(after.dev, after.ino), std::pair(before.dev, before.ino))
        << "the same file, emptied";
    ASSERT_TRUE(f.write(bytes("0123456789"), &n).ok());  // for the next round to empty
    ASSERT_TRUE(f.close().ok());
  }
}

TEST(FileTest, PositionedReadsLeaveTheSequentialPositionAlone) {
  ScratchDir d;
  File f;
  ASSERT_TRUE(File::create(d.at("f"), &f).ok());
  std::size_t n = 0;
  ASSERT_TRUE(f.write(bytes("0123456789"), &n).ok());
  // The sequential position is 2 from here on. The reads at 6, 8 and 50 must not move it, so
  // readAll at the end starts at "2".
  ASSERT_TRUE(f.seek(2).ok());
  unsigned char buf[4];
  ASSERT_TRUE(f.readAt(MutableBytes(buf, 3), 6, &n).ok());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "678");
  // Only two of the four bytes asked for exist from offset 8: they are delivered together with
  // eof.
  EXPECT_EQ(f.readAt(MutableBytes(buf, 4), 8, &n), StreamErrc::eof);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "89");
  EXPECT_EQ(f.readAt(MutableBytes(buf, 4), 50, &n), StreamErrc::eof);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(readAll(f), "23456789");
}

TEST(FileTest, IdentityIsTheFileNotTheName) {
  ScratchDir d;
  d.file("a");
  d.file("b");
  // A hard link is a second name for the same inode, so it must report the identity of a, while
  // the separate file b must not.
  std::filesystem::create_hard_link(testing::fsPath(d.at("a")), testing::fsPath(d.at("hard")));
  FileInfo a, a2, b, hard;
  File f;
  ASSERT_TRUE(File::openRead(d.at("a"), &f).ok());
  ASSERT_TRUE(f.stat(&a).ok());
  ASSERT_TRUE(statPath(d.at("a"), &a2).ok());
  ASSERT_TRUE(statPath(d.at("b"), &b).ok());
  ASSERT_TRUE(statPath(d.at("hard"), &hard).ok());
  EXPECT_EQ(std::pair(a.dev, a.ino), std::pair(a2.dev, a2.ino));
  EXPECT_EQ(std::pair(a.dev, a.ino), std::pair(hard.dev, hard.ino));
  EXPECT_NE(std::pair(a.dev, a.ino), std::pair(b.dev, b.ino));
  FileInfo dir;
  ASSERT_TRUE(statPath(d.at(), &dir).ok());
  EXPECT_FALSE(dir.regular);
}

TEST(FileTest, FailuresNameTheOperationAndThePathAsGiven) {
  ScratchDir d;
  const std::string missing = d.at("missing/f");
  File f;
  Error err = File::openRead(missing, &f);
  EXPECT_TRUE(err.code() == std::errc::no_such_file_or_directory) << err.message();
  EXPECT_TRUE(err.message().starts_with("open " + missing + ": ")) << err.message();
  FileInfo info;
  err = statPath(missing, &info);
  EXPECT_TRUE(err.code() == std::errc::no_such_file_or_directory) << err.message();
  EXPECT_TRUE(err.message().starts_with("stat " + missing + ": ")) << err.message();

  ASSERT_TRUE(File::create(d.at("f"), &f).ok());
  ASSERT_TRUE(f.close().ok());
  // The path outlives the close, so the second close can still name the file.
  err = f.close();
  EXPECT_TRUE(err.code() == std::errc::bad_file_descriptor) << err.message();
  EXPECT_TRUE(err.message().starts_with("close " + d.at("f") + ": ")) << err.message();

  // The wording of reasons depends on the system, so only their form is checked: not empty, one
  // line, no final full stop, no leading capital.
  for (const Error& e : {File::openRead(missing, &f), f.close()}) {
    const std::string m = e.message();
    const std::string reason = m.substr(m.find(": ") + 2);
    EXPECT_FALSE(reason.empty()) << m;
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << m;
    EXPECT_NE(reason.back(), '.') << m;
    EXPECT_FALSE(reason[0] >= 'A' && reason[0] <= 'Z') << m;
  }
}

TEST(FileTest, PathsLongerThanTheOldLimit) {
  ScratchDir d;
  std::string rel;
  // Twelve names of 30 letters, each with a slash, make 372 bytes; the scratch path and the file
  // name must bring p past 400.
  for (int i = 0; i < 12; ++i) rel += std::string(30, static_cast<char>('a' + i)) + "/";
  ASSERT_TRUE(mkdirAll(d.at(rel)).ok());
  const std::string p = d.at(rel + "\xC3\xA4.bin");
  ASSERT_GT(p.size(), 400u);
  File f;
  ASSERT_TRUE(File::create(p, &f).ok());
  std::size_t n = 0;
  ASSERT_TRUE(f.write(bytes("long"), &n).ok());
  ASSERT_TRUE(f.close().ok());
  ASSERT_TRUE(File::openRead(p, &f).ok());
  EXPECT_EQ(readAll(f), "long");
  FileInfo info;
  ASSERT_TRUE(statPath(p, &info).ok());
  EXPECT_EQ(info.size, 4);
}

}  // namespace
}  // namespace quarnel::platform
