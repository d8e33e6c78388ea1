#include "platform/output_tree.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/dir.h"
#include "platform/testing/scratch_dir.h"

namespace quarnel::platform {
namespace {

using base::Error;
using base::ignoreError;
using testing::fsPath;
using testing::ScratchDir;

std::string get(const std::string& path) {
  File f;
  std::int64_t size = 0;
  if (!File::openRead(path, &f).ok() || !f.size(&size).ok()) return "(unreadable)";
  std::string s(static_cast<std::size_t>(size), '\0');
  std::size_t n = 0;
  ignoreError(f.readAt({reinterpret_cast<unsigned char*>(s.data()), s.size()}, 0, &n));
  return s;
}

void put(File& f, std::string_view data) {
  std::size_t n = 0;
  ASSERT_TRUE(f.write({reinterpret_cast<const unsigned char*>(data.data()), data.size()}, &n)
                  .ok());
}

// Wine shows the links of the Unix file system under it as what they point
// to, and makes none of its own.
bool underWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(Win32OutputTreeTest, MakesTheRootAndEveryFolderOnTheWay) {
  ScratchDir d;
  OutputTree tree(d.at("new/root"));
  EXPECT_FALSE(std::filesystem::exists(fsPath(d.at("new")))) << "nothing touched yet";
  for (const char* rel : {"a/b/c.txt", "a/b/d.txt", "a/e.txt", "f/g.txt", "a/b/h.txt"}) {
    File f;
    Error err = tree.createNew(rel, &f);
    ASSERT_TRUE(err.ok()) << rel << ": " << err.message();
    put(f, rel);
    EXPECT_EQ(f.path(), d.at(std::string("new/root/") + rel));
    ASSERT_TRUE(f.close().ok());
    EXPECT_EQ(get(d.at(std::string("new/root/") + rel)), rel);
  }
  File f;
  Error err = tree.createNew("a/b/c.txt", &f);
  EXPECT_TRUE(isExist(err)) << err.message();
  EXPECT_TRUE(err.message().starts_with("open " + d.at("new/root/a/b/c.txt") + ": "))
      << err.message();
}

TEST(Win32OutputTreeTest, AnExistingFileIsTruncatedInPlaceHiddenOrNot) {
  ScratchDir d;
  d.file("out/a", "old and longer contents");
  ASSERT_TRUE(::SetFileAttributesW(fsPath(d.at("out/a")).c_str(), FILE_ATTRIBUTE_HIDDEN));
  OutputTree tree(d.at("out"));
  FileInfo before;
  ASSERT_TRUE(tree.stat("a", &before).ok());
  File f;
  ASSERT_TRUE(tree.create("a", &f).ok());
  put(f, "new");
  FileInfo after;
  ASSERT_TRUE(f.stat(&after).ok());
  ASSERT_TRUE(f.close().ok());
  EXPECT_EQ(std::pair(after.dev, after.ino), std::pair(before.dev, before.ino));
  EXPECT_EQ(get(d.at("out/a")), "new");
  EXPECT_TRUE(::GetFileAttributesW(fsPath(d.at("out/a")).c_str()) & FILE_ATTRIBUTE_HIDDEN);
  ::SetFileAttributesW(fsPath(d.at("out/a")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Win32OutputTreeTest, SomethingElseInTheWay) {
  ScratchDir d;
  d.file("out/file");
  d.dir("out/dir");
  OutputTree tree(d.at("out"));
  File f;
  Error err = tree.createNew("file/x", &f);
  EXPECT_TRUE(err.message().starts_with("mkdir " + d.at("out/file") + ": ")) << err.message();
  err = tree.create("dir", &f);
  EXPECT_TRUE(err.message().starts_with("open " + d.at("out/dir") + ": ")) << err.message();
  EXPECT_TRUE(std::filesystem::is_directory(fsPath(d.at("out/dir"))));
  OutputTree onFile(d.at("out/file"));
  EXPECT_EQ(onFile.createNew("x", &f).message(), "mkdir " + d.at("out/file") + ": not a directory");
}

TEST(Win32OutputTreeTest, NamesWindowsCannotHoldAreNeverAskedFor) {
  ScratchDir d;
  OutputTree tree(d.at("out"));
  File f;
  EXPECT_EQ(tree.createNew("maps/aux/e1m1.bsp", &f).message(),
            "mkdir " + d.at("out/maps/aux") + ": reserved device name");
  EXPECT_EQ(tree.create("notes.", &f).message(),
            "open " + d.at("out/notes.") + ": trailing dot or space, which Windows drops");
  EXPECT_FALSE(std::filesystem::exists(fsPath(d.at("out")))) << "not even the root";
}

TEST(Win32OutputTreeTest, LinksBelowTheRootAreNeverFollowed) {
  if (underWine()) GTEST_SKIP() << "wine does not show links as Windows does";
  ScratchDir d;
  d.file("victim", "outside");
  d.dir("elsewhere");
  d.dir("out");
  const DWORD unprivileged = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (!::CreateSymbolicLinkW(fsPath(d.at("out/a.txt")).c_str(), fsPath(d.at("victim")).c_str(),
                             unprivileged) ||
      !::CreateSymbolicLinkW(fsPath(d.at("out/maps")).c_str(), fsPath(d.at("elsewhere")).c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged)) {
    GTEST_SKIP() << "this account may not create symbolic links";
  }
  OutputTree tree(d.at("out"));
  File f;
  EXPECT_EQ(tree.createNew("maps/e1m1.bsp", &f).message(),
            "mkdir " + d.at("out/maps") + ": not a directory");
  EXPECT_TRUE(std::filesystem::is_empty(fsPath(d.at("elsewhere"))));
  ASSERT_TRUE(tree.create("a.txt", &f).ok());
  put(f, "member");
  ASSERT_TRUE(f.close().ok());
  EXPECT_EQ(get(d.at("victim")), "outside");
  EXPECT_FALSE(std::filesystem::is_symlink(fsPath(d.at("out/a.txt"))));
  EXPECT_EQ(get(d.at("out/a.txt")), "member");
}

}  // namespace
}  // namespace quarnel::platform
