#include "platform/walk.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/walk_visits.h"

namespace quarnel::platform {
namespace {

using base::Error;

namespace fs = std::filesystem;

using testing::Visit;

constexpr std::int64_t regType = 0;
constexpr std::int64_t dirType = typeDir;
constexpr std::int64_t linkType = typeSymlink;

class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) /
            ("walk_" + std::string(::testing::UnitTest::GetInstance()
                                       ->current_test_info()
                                       ->name()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string at(const std::string& rel) const { return (root_ / rel).string(); }
  void file(const std::string& rel) const { std::ofstream(at(rel)) << rel; }
  void dir(const std::string& rel) const { fs::create_directories(at(rel)); }

  std::vector<Visit> walk(const std::string& start, std::string* result = nullptr,
                          const WalkFunc& also = nullptr) const {
    return testing::recordWalk(start, result, also);
  }

  fs::path root_;
};

TEST_F(WalkTest, DepthFirstInUnsignedByteOrder) {
  file("Zeta.txt");
  file("alpha.txt");
  dir("lib");
  file("lib/Tool.bin");
  file("lib.txt");
  file("lib0");
  file("\xc3\x84.TXT");  // bytes above 0x7F sort after every ASCII name
  dir("empty");
  dir("lib/deeper/deepest");
  file("lib/deeper/deepest/x");
  const std::string r = root_.string();
  const std::vector<Visit> expect = {
      {r, dirType, ""},
      {r + "/Zeta.txt", regType, ""},
      {r + "/alpha.txt", regType, ""},
      {r + "/empty", dirType, ""},
      {r + "/lib", dirType, ""},
      {r + "/lib/Tool.bin", regType, ""},
      {r + "/lib/deeper", dirType, ""},
      {r + "/lib/deeper/deepest", dirType, ""},
      {r + "/lib/deeper/deepest/x", regType, ""},
      {r + "/lib.txt", regType, ""},
      {r + "/lib0", regType, ""},
      {r + "/\xc3\x84.TXT", regType, ""},
  };
  std::string result = "unset";
  EXPECT_EQ(walk(r, &result), expect);
  EXPECT_EQ(result, "");
}

TEST_F(WalkTest, ChildPathsAreCleanRootKeptAsGiven) {
  dir("d");
  file("d/f");
  const std::string given = root_.string() + "//./d/";
  const std::vector<Visit> expect = {
      {given, dirType, ""},
      {root_.string() + "/d/f", regType, ""},
  };
  EXPECT_EQ(walk(given), expect);
}

TEST_F(WalkTest, RelativeRootDot) {
  dir("d");
  file("d/f");
  const fs::path old = fs::current_path();
  fs::current_path(root_);
  const std::vector<Visit> got = walk(".");
  fs::current_path(old);
  const std::vector<Visit> expect = {{".", dirType, ""}, {"d", dirType, ""}, {"d/f", regType, ""}};
  EXPECT_EQ(got, expect);
}

TEST_F(WalkTest, SpecialFilesAndLinksAreReportedNotFollowed) {
  dir("target");
  file("target/inside");
  file("plain");
  fs::create_directory_symlink(at("target"), at("dirlink"));
  fs::create_symlink(at("plain"), at("filelink"));
  fs::create_symlink(at("nowhere"), at("dangling"));
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0644), 0);
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock = at("sock");
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(s);
  const std::string r = root_.string();
  const std::vector<Visit> expect = {
      {r, dirType, ""},
      {r + "/dangling", linkType, ""},
      {r + "/dirlink", linkType, ""},
      {r + "/fifo", typeNamedPipe, ""},
      {r + "/filelink", linkType, ""},
      {r + "/plain", regType, ""},
      {r + "/sock", typeSocket, ""},
      {r + "/target", dirType, ""},
      {r + "/target/inside", regType, ""},
  };
  EXPECT_EQ(walk(r), expect);
}

TEST_F(WalkTest, DeviceTypes) {
  // /dev/null is a character device wherever the tests run.
  const std::vector<Visit> expect = {{"/dev/null", typeDevice | typeCharDevice, ""}};
  EXPECT_EQ(walk("/dev/null"), expect);
}

TEST_F(WalkTest, RootLinkFollowedOnlyWithTrailingSeparator) {
  dir("target");
  file("target/inside");
  fs::create_directory_symlink(at("target"), at("link"));
  const std::vector<Visit> bare = {{at("link"), linkType, ""}};
  EXPECT_EQ(walk(at("link")), bare);
  const std::vector<Visit> slash = {{at("link") + "/", dirType, ""},
                                    {at("link") + "/inside", regType, ""}};
  EXPECT_EQ(walk(at("link") + "/"), slash);
}

TEST_F(WalkTest, RegularFileRootIsVisitedAlone) {
  file("only");
  const std::vector<Visit> expect = {{at("only"), regType, ""}};
  EXPECT_EQ(walk(at("only")), expect);
}

TEST_F(WalkTest, MissingRootIsOneVisitWithoutEntry) {
  std::string result;
  const std::vector<Visit> got = walk(at("missing"), &result);
  const std::string text = "lstat " + at("missing") + ": no such file or directory";
  const std::vector<Visit> expect = {{at("missing"), -1, text}};
  EXPECT_EQ(got, expect);
  EXPECT_EQ(result, text);
  const std::vector<Visit> followed = {
      {at("missing") + "/", -1, "stat " + at("missing") + "/: no such file or directory"}};
  EXPECT_EQ(walk(at("missing") + "/"), followed);
}

TEST_F(WalkTest, UnlistableDirectoryGetsASecondVisit) {
  dir("a");
  dir("gone");
  file("gone/f");
  file("z");
  // The directory vanishes between its visit and its listing.
  auto remover = [&](const std::string& path, const DirEntry*, const Error&) -> Error {
    if (path == at("gone")) fs::remove_all(path);
    return Error();
  };
  std::string result;
  const std::vector<Visit> got = walk(root_.string(), &result, remover);
  const std::string text = "open " + at("gone") + ": no such file or directory";
  const std::vector<Visit> expect = {
      {root_.string(), dirType, ""},
      {at("a"), dirType, ""},
      {at("gone"), dirType, ""},
      {at("gone"), dirType, text},
  };
  EXPECT_EQ(got, expect);
  EXPECT_EQ(result, text);
}

TEST_F(WalkTest, VisitorErrorEndsTheWalk) {
  file("a");
  dir("b");
  file("b/c");
  file("d");
  auto stopAtB = [&](const std::string& path, const DirEntry*, const Error&) -> Error {
    return path == at("b") ? Error::fromErrno("stop", path, EINTR) : Error();
  };
  std::string result;
  const std::vector<Visit> got = walk(root_.string(), &result, stopAtB);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got.back().path, at("b")) << "b is not entered, d is not visited";
  EXPECT_EQ(result, "stop " + at("b") + ": interrupted system call");
}

int openDescriptors() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (::readdir(d) != nullptr) ++n;
  ::closedir(d);
  return n;
}

TEST_F(WalkTest, NoDirectoryStaysOpenWhileItsEntriesAreVisited) {
  dir("a/b/c/d");
  file("a/b/c/d/f");
  const int before = openDescriptors();
  int most = 0;
  walk(root_.string(), nullptr, [&](const std::string&, const DirEntry*, const Error&) {
    most = std::max(most, openDescriptors());
    return Error();
  });
  EXPECT_EQ(most, before);
}

}  // namespace
}  // namespace quarnel::platform
