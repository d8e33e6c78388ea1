/*
 * Runs mkdirAll on paths in Windows form: mixed and doubled separators, a drive's root, a bare
 * drive, a file in the way and a name the system refuses. Successes are checked by asking Windows
 * for the attributes of what was made, failures by their message, which must name the directory
 * that failed rather than the whole path asked for.
 */
#include "platform/dir.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/scratch_dir.h"

namespace quarnel::platform {
namespace {

using base::Error;
using testing::fsPath;
using testing::ScratchDir;

bool isDir(const std::string& p) {
  const DWORD attrs = ::GetFileAttributesW(fsPath(p).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so without the first
  // test a missing path would pass for a directory.
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(Win32MkdirAllTest, CreatesEveryMissingAncestorEitherSeparator) {
  ScratchDir d;
  const std::string p = d.at() + "\\a/b\\\\c\\";
  ASSERT_TRUE(mkdirAll(p).ok());
  EXPECT_TRUE(isDir(d.at("a/b/c")));
  EXPECT_TRUE(mkdirAll(p).ok()) << "an existing directory is success";
  EXPECT_TRUE(mkdirAll(d.at("a") + "\\.").ok());
  // For a scratch path such as C:\x\y this is C:\, and its first two characters, C:, name the
  // current directory on that drive.
  const std::string root = d.at().substr(0, 3);
  ASSERT_EQ(root.substr(1), ":\\");
  EXPECT_TRUE(mkdirAll(root).ok()) << "a volume's root exists";
  EXPECT_TRUE(mkdirAll(root.substr(0, 2)).ok()) << "so does a drive's current directory";
}

TEST(Win32MkdirAllTest, SomethingElseInTheWay) {
  ScratchDir d;
  d.file("f");
  // The file is once the last element and once an ancestor; both must blame f, not f/x or f/x/y.
  for (const std::string rel : {"f", "f/x/y"}) {
    Error err = mkdirAll(d.at(rel));
    EXPECT_EQ(err.message(), "mkdir " + d.at("f") + ": not a directory") << rel;
    // OutputTree::openRoot goes on after an error for which isExist holds, so a file in the way
    // must not count as one.
    EXPECT_FALSE(isExist(err));
  }
}

TEST(Win32MkdirAllTest, SystemFailuresNameTheDirectory) {
  ScratchDir d;
  // A name Windows refuses on every file system.
  const std::string bad = d.at("a?b");
  Error err = mkdirAll(bad + "\\c");
  EXPECT_TRUE(err.message().starts_with("mkdir " + bad + ": ")) << err.message();
  EXPECT_FALSE(isExist(err));
}

}  // namespace
}  // namespace quarnel::platform
