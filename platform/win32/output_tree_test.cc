// What only Windows has: attributes, names it cannot hold, and its own
// links.
#include "platform/output_tree.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/testing/scratch_dir.h"

namespace quarnel::platform {
namespace {

using testing::fsPath;
using testing::ScratchDir;

// ASSERT_TRUE returns from put alone, so a failed write is recorded but the calling test still
// runs on to close the file. The count in n is not checked here; a short write shows up when the
// contents are compared.
void put(File& f, std::string_view data) {
  std::size_t n = 0;
  ASSERT_TRUE(f.write({reinterpret_cast<const unsigned char*>(data.data()), data.size()}, &n)
                  .ok());
}

// Wine shows the links of the Unix file system under it as what they point
// to, and makes none of its own.
bool underWine() {
  // ntdll is mapped into every Windows process, so the handle needs no load and no release. Only
  // Wine's own ntdll exports this function.
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(Win32OutputTreeTest, TruncationKeepsAHiddenFileHidden) {
  ScratchDir d;
  // The old text is longer than the new, so a missing truncation would show: "new" written over it
  // would leave "new and longer contents".
  d.file("out/a", "old and longer contents");
  // Windows refuses CREATE_ALWAYS on a hidden file unless the caller passes the hidden attribute
  // too, so this attribute is what makes plain truncation hard.
  ASSERT_TRUE(::SetFileAttributesW(fsPath(d.at("out/a")).c_str(), FILE_ATTRIBUTE_HIDDEN));
  OutputTree tree(d.at("out"));
  File f;
  ASSERT_TRUE(tree.create("a", &f).ok());
  put(f, "new");
  ASSERT_TRUE(f.close().ok());
  EXPECT_EQ(d.contents("out/a"), "new");
  EXPECT_TRUE(::GetFileAttributesW(fsPath(d.at("out/a")).c_str()) & FILE_ATTRIBUTE_HIDDEN);
  ::SetFileAttributesW(fsPath(d.at("out/a")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Win32OutputTreeTest, NamesWindowsCannotHoldAreNeverAskedFor) {
  ScratchDir d;
  OutputTree tree(d.at("out"));
  File f;
  // The reserved name sits in the middle of the path, and the message names that directory rather
  // than the file asked for.
  EXPECT_EQ(tree.createNew("maps/aux/e1m1.bsp", &f).message(),
            "mkdir " + d.at("out/maps/aux") + ": reserved device name");
  EXPECT_EQ(tree.create("notes.", &f).message(),
            "open " + d.at("out/notes.") + ": trailing dot or space, which Windows drops");
  // The two refusals must come before any directory is made: neither "out" nor "out/maps" may be
  // left behind.
  EXPECT_FALSE(std::filesystem::exists(fsPath(d.at("out")))) << "not even the root";
}

TEST(Win32OutputTreeTest, LinksBelowTheRootAreNeverFollowed) {
  if (underWine()) GTEST_SKIP() << "wine does not show links as Windows does";
  ScratchDir d;
  d.file("victim", "outside");
  d.dir("elsewhere");
  d.dir("out");
  // Lets an account without the symbolic link privilege create links when developer mode is on.
  const DWORD unprivileged = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (!::CreateSymbolicLinkW(fsPath(d.at("out/a.txt")).c_str(), fsPath(d.at("victim")).c_str(),
                             unprivileged) ||
      !::CreateSymbolicLinkW(fsPath(d.at("out/maps")).c_str(), fsPath(d.at("elsewhere")).c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged)) {
    GTEST_SKIP() << "this account may not create symbolic links";
  }
  OutputTree tree(d.at("out"));
  File f;
  // A directory link in the middle of a path is an error, while below, a link in the last place is
  // replaced.
  EXPECT_EQ(tree.createNew("maps/e1m1.bsp", &f).message(),
            "mkdir " + d.at("out/maps") + ": not a directory");
  EXPECT_TRUE(std::filesystem::is_empty(fsPath(d.at("elsewhere"))));
  ASSERT_TRUE(tree.create("a.txt", &f).ok());
  put(f, "member");
  ASSERT_TRUE(f.close().ok());
  EXPECT_EQ(d.contents("victim"), "outside");
  // The link itself has given way to an ordinary file, which is why the victim kept its text.
  EXPECT_FALSE(std::filesystem::is_symlink(fsPath(d.at("out/a.txt"))));
  EXPECT_EQ(d.contents("out/a.txt"), "member");
}

}  // namespace
}  // namespace quarnel::platform
