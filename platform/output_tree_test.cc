// What the output tree does the same on every host, run on each over a
// scratch directory.
#include "platform/output_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/testing/descriptors.h"
#include "platform/testing/os_error.h"
#include "platform/testing/scratch_dir.h"

namespace quarnel::platform {
namespace {

using base::Error;
using testing::fsPath;
using testing::isOsError;
using testing::ScratchDir;

// ASSERT_TRUE returns from this helper only: a failed write is recorded and the calling test runs
// on.
void put(File& f, std::string_view data) {
  std::size_t n = 0;
  ASSERT_TRUE(f.write({reinterpret_cast<const unsigned char*>(data.data()), data.size()}, &n)
                  .ok());
}

TEST(OutputTreeTest, MakesTheRootAndEveryDirectoryOnTheWay) {
  ScratchDir d;
  OutputTree tree(d.at("new/root"));
  EXPECT_FALSE(std::filesystem::exists(fsPath(d.at("new")))) << "nothing touched yet";
  // The order walks the cases: two missing directories, the same directory again, one level up, a
  // sibling branch, and at last a/b once more, which by then exists and has to be opened rather
  // than made.
  for (const char* rel : {"a/b/c.txt", "a/b/d.txt", "a/e.txt", "f/g.txt", "a/b/h.txt"}) {
    File f;
    Error err = tree.createNew(rel, &f);
    ASSERT_TRUE(err.ok()) << rel << ": " << err.message();
    put(f, rel);
    EXPECT_EQ(f.path(), d.at(std::string("new/root/") + rel));
    ASSERT_TRUE(f.close().ok());
    EXPECT_EQ(d.contents(std::string("new/root/") + rel), rel);
  }
  // A second createNew of a path already written has to fail and leave the first file as the one
  // that exists.
  File f;
  EXPECT_TRUE(isOsError(tree.createNew("a/b/c.txt", &f), "open", d.at("new/root/a/b/c.txt"),
                        std::errc::file_exists));
}

TEST(OutputTreeTest, KeepsOnlyTheDirectoriesOnTheWayOpen) {
  // Counted before the scratch directory and the tree exist, so that later counts differ only by
  // what those hold.
  const std::size_t before = testing::openDescriptorCount();
  if (before == 0) GTEST_SKIP() << "the system does not count what the process holds open";
  ScratchDir d;
  {
    OutputTree tree(d.at());
    // The directories held below the root go x y, x y, x z, x, x y, w. Each f is closed at the end
    // of its round, so it adds nothing to the count.
    for (const char* rel : {"x/y/1", "x/y/2", "x/z/3", "x/4", "x/y/5", "w/6"}) {
      File f;
      ASSERT_TRUE(tree.createNew(rel, &f).ok()) << rel;
    }
    // w took the place of x and of everything below it.
    EXPECT_EQ(testing::openDescriptorCount(), before + 2) << "the root and w";
  }
  // The end of the inner scope destroyed the tree, which has to give back the root and w.
  EXPECT_EQ(testing::openDescriptorCount(), before);
  for (const char* rel : {"x/y/1", "x/y/2", "x/z/3", "x/4", "x/y/5", "w/6"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(fsPath(d.at(rel)))) << rel;
  }
}

TEST(OutputTreeTest, AnExistingFileIsTruncatedInPlace) {
  ScratchDir d;
  d.file("out/a", "an older and longer text");
  OutputTree tree(d.at("out"));
  FileInfo before;
  ASSERT_TRUE(tree.stat("a", &before).ok());
  EXPECT_EQ(before.size, 24);
  File f;
  ASSERT_TRUE(tree.create("a", &f).ok());
  put(f, "new");
  FileInfo after;
  ASSERT_TRUE(f.stat(&after).ok());
  ASSERT_TRUE(f.close().ok());
  // The same device and inode show that the file was emptied in place; removing it and making
  // another would normally change the inode.
  EXPECT_EQ(std::pair(after.dev, after.ino), std::pair(before.dev, before.ino));
  // The old text had 24 bytes and the new one has 3, so a missing truncation would leave 21 old
  // bytes behind.
  EXPECT_EQ(d.contents("out/a"), "new");
}

TEST(OutputTreeTest, SomethingElseInTheWay) {
  ScratchDir d;
  d.file("out/file", "keep");
  d.dir("out/dir");
  OutputTree tree(d.at("out"));
  File f;
  // The reasons are the system's; POSIX hosts check them word for word.
  Error err = tree.createNew("file/x", &f);
  // The failure names out/file, the element that could not be entered, and not the whole
  // out/file/x.
  EXPECT_TRUE(err.message().starts_with("mkdir " + d.at("out/file") + ": ")) << err.message();
  err = tree.create("dir", &f);
  EXPECT_TRUE(err.message().starts_with("open " + d.at("out/dir") + ": ")) << err.message();
  EXPECT_TRUE(std::filesystem::is_directory(fsPath(d.at("out/dir"))));
  // Here the root itself is the regular file, so the call fails before it gets to x.
  OutputTree onFile(d.at("out/file"));
  EXPECT_EQ(onFile.createNew("x", &f).message(),
            "mkdir " + d.at("out/file") + ": not a directory");
  EXPECT_EQ(d.contents("out/file"), "keep");
}

}  // namespace
}  // namespace quarnel::platform
