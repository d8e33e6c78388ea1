/*
 * Tries out making a temporary file, renaming a file over another and removing one, with a fresh
 * real directory for each test. Results are judged from the disk: contents are read back by name,
 * and listing the directory shows whether a stray file stayed behind. Failures are checked by
 * operation, path and error code.
 */
#include "platform/replace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/path.h"
#include "platform/testing/os_error.h"
#include "platform/testing/scratch_dir.h"

namespace quarnel::platform {
namespace {

using base::Error;
using testing::fsPath;
using testing::isOsError;
using testing::ScratchDir;

// One read from offset 0 into 64 bytes, ample for the short texts used here. A read that reaches
// the end may report eof along with the bytes it got, so eof is no failure and n decides the
// length.
std::string readAll(File& f) {
  std::string out(64, '\0');
  std::size_t n = 0;
  Error err = f.readAt({reinterpret_cast<unsigned char*>(out.data()), out.size()}, 0, &n);
  EXPECT_TRUE(!err || err == base::StreamErrc::eof) << err.message();
  out.resize(n);
  return out;
}

// Names in d, sorted, to see that nothing is left behind.
std::vector<std::string> entries(const ScratchDir& d) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(fsPath(d.at()))) {
    out.push_back(testing::utf8Path(e.path().filename()));
  }
  // directory_iterator promises no order, and the tests compare whole vectors.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CreateTempTest, NewFilesOfTheirOwnInTheDirectory) {
  ScratchDir d;
  File a, b;
  std::string pathA, pathB;
  ASSERT_TRUE(createTemp(d.at(), ".x", &a, &pathA).ok());
  ASSERT_TRUE(createTemp(d.at(), ".x", &b, &pathB).ok());
  EXPECT_NE(pathA, pathB);
  for (const std::string& p : {pathA, pathB}) {
    EXPECT_EQ(base::parentPath(p), base::cleanPath(d.at())) << p;
    const std::string leaf = p.substr(p.find_last_of(base::pathSeparator()) + 1);
    // The 16 characters are 2 of prefix, 10 random ones and 4 of ".tmp".
    EXPECT_TRUE(leaf.starts_with(".x") && leaf.ends_with(".tmp") && leaf.size() == 16) << p;
  }
  std::size_t n = 0;
  ASSERT_TRUE(a.write({reinterpret_cast<const unsigned char*>("new"), 3}, &n).ok());
  ASSERT_TRUE(a.close().ok());
  // contents takes a name relative to the scratch directory, so the directory and the one
  // separator after it are cut off.
  EXPECT_EQ(d.contents(pathA.substr(d.at().size() + 1)), "new");
}

TEST(CreateTempTest, MissingDirectoryNamesTheFileTried) {
  ScratchDir d;
  File f;
  std::string path;
  // The name is random, so the path handed back is the only way to know what the message should
  // say, and it must be set even on failure. A missing directory is not a name clash, so the
  // search ends at the first try.
  Error err = createTemp(d.at("missing"), "t", &f, &path);
  EXPECT_TRUE(isOsError(err, "open", path, std::errc::no_such_file_or_directory));
  EXPECT_TRUE(path.starts_with(d.at("missing"))) << path;
}

// The case that matters most: the file replaced is the one being read.
TEST(ReplaceFileTest, ReadersOfTheOldFileKeepItsBytes) {
  ScratchDir d;
  d.file("old", "old bytes");
  d.file("new", "new bytes");
  File reader;
  // The reader has to be open before the replacement. On POSIX the rename moves only the name, and
  // the open descriptor keeps the old file's bytes alive.
  ASSERT_TRUE(File::openRead(d.at("old"), &reader).ok());
  Error err = replaceFile(d.at("new"), d.at("old"));
  ASSERT_TRUE(err.ok()) << err.message();
  EXPECT_EQ(d.contents("old"), "new bytes");
  EXPECT_EQ(readAll(reader), "old bytes");
  // Windows may keep the old file under a name of its own until its last
  // handle closes; then nothing of it is left.
  ASSERT_TRUE(reader.close().ok());
  EXPECT_EQ(entries(d), std::vector<std::string>{"old"});
}

TEST(ReplaceFileTest, NothingToReplaceIsARename) {
  ScratchDir d;
  d.file("new", "new bytes");
  ASSERT_TRUE(replaceFile(d.at("new"), d.at("old")).ok());
  EXPECT_EQ(d.contents("old"), "new bytes");
  // The new file was moved, not copied, so its former name is gone.
  EXPECT_EQ(entries(d), std::vector<std::string>{"old"});
}

TEST(ReplaceFileTest, MissingReplacementLeavesTheOldFile) {
  ScratchDir d;
  d.file("old", "old bytes");
  Error err = replaceFile(d.at("new"), d.at("old"));
  // The source is what is missing, yet the message names the target. On POSIX, with an old file
  // present, it is the chmod of the source that fails first, and it too is reported as "rename".
  EXPECT_TRUE(isOsError(err, "rename", d.at("old"), std::errc::no_such_file_or_directory));
  EXPECT_EQ(d.contents("old"), "old bytes");
}

#ifndef _WIN32
TEST(ReplaceFileTest, KeepsTheOldFilesPermissionBits) {
  ScratchDir d;
  d.file("old", "old");
  d.file("new", "new");
  namespace fs = std::filesystem;
  fs::permissions(fsPath(d.at("old")), fs::perms::owner_read | fs::perms::owner_write);
  // The new file starts with all permissions, so keeping its own bits would show as 0777 where
  // 0600 is expected.
  fs::permissions(fsPath(d.at("new")), fs::perms::all);
  ASSERT_TRUE(replaceFile(d.at("new"), d.at("old")).ok());
  EXPECT_EQ(fs::status(fsPath(d.at("old"))).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}
#endif

TEST(RemoveFileTest, RemovesOrSaysWhy) {
  ScratchDir d;
  d.file("f");
  ASSERT_TRUE(removeFile(d.at("f")).ok());
  EXPECT_TRUE(entries(d).empty());
  // Removing what is already gone is an error the caller hears of, not a silent success.
  EXPECT_TRUE(isOsError(removeFile(d.at("f")), "remove", d.at("f"),
                        std::errc::no_such_file_or_directory));
}

}  // namespace
}  // namespace quarnel::platform
