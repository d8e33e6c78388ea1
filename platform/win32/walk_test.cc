// What only Windows has: forward slashes beside backslashes, attributes,
// its own links and devices.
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

// Each Visit compared below holds the path as reported, the type bits and an error text, which is
// empty when the visit succeeded.
std::vector<Visit> walk(const std::string& start) { return testing::recordWalk(start); }

// Wine shows the links of the Unix file system underneath as it sees fit,
// not as Windows shows its own.
bool underWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(Win32WalkTest, ForwardSlashesInTheRootAndCleanChildPaths) {
  ScratchDir d;
  d.file("sub/f");
  // The root is made unclean on purpose: with the scratch directory at C:\t it becomes C:/t/sub/./
  // once the loop has turned the backslashes round.
  std::string given = d.at("sub") + "/./";
  for (char& c : given) {
    if (c == '\\') c = '/';
  }
  // The root comes back exactly as given, but its child is built on the cleaned form: C:/t/sub/./
  // is followed by C:\t\sub\f. Type 0 means a regular file.
  const std::vector<Visit> expect = {{given, typeDir, ""}, {d.at("sub") + "\\f", 0, ""}};
  EXPECT_EQ(walk(given), expect);
}

TEST(Win32WalkTest, HiddenSystemAndReadOnlyFilesAreRegular) {
  ScratchDir d;
  d.file("h");
  // These attributes must neither hide the file from the listing nor add type bits. They are
  // cleared at the end so that the read-only file can be deleted.
  ASSERT_TRUE(::SetFileAttributesW(fsPath(d.at("h")).c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                       FILE_ATTRIBUTE_READONLY));
  const std::vector<Visit> expect = {{d.at(), typeDir, ""}, {d.at("h"), 0, ""}};
  EXPECT_EQ(walk(d.at()), expect);
  ::SetFileAttributesW(fsPath(d.at("h")).c_str(), FILE_ATTRIBUTE_NORMAL);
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
  // Siblings are expected in name order. "inside" appears once, under target, which shows that
  // dirlink was listed but not entered.
  const std::vector<Visit> expect = {
      {d.at(), typeDir, ""},
      {d.at("dirlink"), typeSymlink, ""},
      {d.at("filelink"), typeSymlink, ""},
      {d.at("plain"), 0, ""},
      {d.at("target"), typeDir, ""},
      {d.at("target/inside"), 0, ""},
  };
  EXPECT_EQ(walk(d.at()), expect);
  // Named without a trailing separator, the link is the whole walk: one visit and no children.
  const std::vector<Visit> bare = {{d.at("dirlink"), typeSymlink, ""}};
  EXPECT_EQ(walk(d.at("dirlink")), bare);
  // The trailing separator asks for what the link points to, so the root is now a directory. It
  // already ends in a separator, so the child path must not gain a second one.
  const std::vector<Visit> followed = {{d.at("dirlink") + "\\", typeDir, ""},
                                       {d.at("dirlink") + "\\inside", 0, ""}};
  EXPECT_EQ(walk(d.at("dirlink") + "\\"), followed);
}

// NUL has no directory entry to read a type from; it is known by the kind of handle it opens to,
// and it needs no scratch directory.
TEST(Win32WalkTest, DevicesAsTheRoot) {
  const std::vector<Visit> expect = {{"NUL", typeDevice | typeCharDevice, ""}};
  EXPECT_EQ(walk("NUL"), expect);
}

}  // namespace
}  // namespace quarnel::platform
