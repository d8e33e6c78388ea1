#include "platform/walk.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/scratch_dir.h"
#include "platform/testing/walk_visits.h"

namespace quarnel::platform {
namespace {

using testing::fsPath;
using testing::ScratchDir;

using testing::Visit;

std::vector<Visit> walk(const std::string& start, std::string* result = nullptr) {
  return testing::recordWalk(start, result);
}

// Wine shows the links of the Unix file system underneath as it sees fit,
// not as Windows shows its own.
bool underWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(Win32WalkTest, DepthFirstInTheByteOrderOfUtf8Names) {
  ScratchDir d;
  d.file("Zeta.txt");
  d.file("alpha.txt");
  d.dir("lib/deeper");
  d.file("lib/Tool.bin");
  d.file("lib.txt");
  d.file("\xC3\x84.TXT");
  // U+E000 sorts after U+1F600 in UTF-16 (a surrogate pair starts with
  // D83D) and before it in UTF-8 (EE against F0).
  d.file("\xF0\x9F\x98\x80");
  d.file("\xEE\x80\x80");
  const std::string r = d.at();
  const std::vector<Visit> expect = {
      {r, typeDir, ""},
      {r + "\\Zeta.txt", 0, ""},
      {r + "\\alpha.txt", 0, ""},
      {r + "\\lib", typeDir, ""},
      {r + "\\lib\\Tool.bin", 0, ""},
      {r + "\\lib\\deeper", typeDir, ""},
      {r + "\\lib.txt", 0, ""},
      {r + "\\\xC3\x84.TXT", 0, ""},
      {r + "\\\xEE\x80\x80", 0, ""},
      {r + "\\\xF0\x9F\x98\x80", 0, ""},
  };
  EXPECT_EQ(walk(r), expect);
}

TEST(Win32WalkTest, ForwardSlashesInTheRootAndCleanChildPaths) {
  ScratchDir d;
  d.file("sub/f");
  std::string given = d.at("sub") + "/./";
  for (char& c : given) {
    if (c == '\\') c = '/';
  }
  const std::vector<Visit> expect = {{given, typeDir, ""}, {d.at("sub") + "\\f", 0, ""}};
  EXPECT_EQ(walk(given), expect);
}

TEST(Win32WalkTest, HiddenSystemAndReadOnlyFilesAreRegular) {
  ScratchDir d;
  d.file("h");
  ASSERT_TRUE(::SetFileAttributesW(fsPath(d.at("h")).c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                       FILE_ATTRIBUTE_READONLY));
  const std::vector<Visit> expect = {{d.at(), typeDir, ""}, {d.at("h"), 0, ""}};
  EXPECT_EQ(walk(d.at()), expect);
  ::SetFileAttributesW(fsPath(d.at("h")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Win32WalkTest, MissingRootIsOneVisitWithTheSystemsReason) {
  ScratchDir d;
  for (const std::string& root : {d.at("missing"), d.at("missing") + "\\"}) {
    std::string result;
    const std::vector<Visit> got = walk(root, &result);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, -1);
    const std::string op = root.back() == '\\' ? "stat " : "lstat ";
    EXPECT_TRUE(result.starts_with(op + root + ": ")) << result;
    EXPECT_GT(result.size(), op.size() + root.size() + 2) << result;
    EXPECT_EQ(got[0].err, result);
  }
}

TEST(Win32WalkTest, LinksAreReportedNotFollowedExceptAsARootWithSeparator) {
  if (underWine()) GTEST_SKIP() << "wine does not show links as Windows does";
  ScratchDir d;
  d.file("target/inside");
  d.file("plain");
  const DWORD unprivileged = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (!::CreateSymbolicLinkW(fsPath(d.at("dirlink")).c_str(), fsPath(d.at("target")).c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged) ||
      !::CreateSymbolicLinkW(fsPath(d.at("filelink")).c_str(), fsPath(d.at("plain")).c_str(),
                             unprivileged)) {
    GTEST_SKIP() << "this account may not create symbolic links";
  }
  const std::vector<Visit> expect = {
      {d.at(), typeDir, ""},
      {d.at("dirlink"), typeSymlink, ""},
      {d.at("filelink"), typeSymlink, ""},
      {d.at("plain"), 0, ""},
      {d.at("target"), typeDir, ""},
      {d.at("target/inside"), 0, ""},
  };
  EXPECT_EQ(walk(d.at()), expect);
  const std::vector<Visit> bare = {{d.at("dirlink"), typeSymlink, ""}};
  EXPECT_EQ(walk(d.at("dirlink")), bare);
  const std::vector<Visit> followed = {{d.at("dirlink") + "\\", typeDir, ""},
                                       {d.at("dirlink") + "\\inside", 0, ""}};
  EXPECT_EQ(walk(d.at("dirlink") + "\\"), followed);
}

TEST(Win32WalkTest, DevicesAsTheRoot) {
  const std::vector<Visit> expect = {{"NUL", typeDevice | typeCharDevice, ""}};
  EXPECT_EQ(walk("NUL"), expect);
}

}  // namespace
}  // namespace quarnel::platform
