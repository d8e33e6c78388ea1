// What only POSIX hosts have: links made by anyone, named pipes, sockets
// and devices.
#include "platform/walk.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/scratch_dir.h"
#include "platform/testing/walk_visits.h"

namespace quarnel::platform {
namespace {

namespace fs = std::filesystem;

using testing::recordWalk;
using testing::ScratchDir;
using testing::Visit;

constexpr std::int64_t regType = 0;
constexpr std::int64_t dirType = typeDir;
constexpr std::int64_t linkType = typeSymlink;

// The visits are expected in name order, a directory before what it holds: target, then
// target/inside. There is no dirlink/inside, which a walk entering the link would have added.
TEST(PosixWalkTest, SpecialFilesAndLinksAreReportedNotFollowed) {
  ScratchDir d;
  d.file("target/inside");
  d.file("plain");
  fs::create_directory_symlink(d.at("target"), d.at("dirlink"));
  fs::create_symlink(d.at("plain"), d.at("filelink"));
  // Nothing exists at the target, so a walk that followed the link would meet an error here
  // instead of a plain visit.
  fs::create_symlink(d.at("nowhere"), d.at("dangling"));
  ASSERT_EQ(::mkfifo(d.at("fifo").c_str(), 0644), 0);
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock = d.at("sock");
  // The scratch directory's name contains the test's name, so the path can grow long. It must be
  // strictly shorter than sun_path to leave room for the terminating null.
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
  // bind creates the socket file, and closing the descriptor does not remove it, so the walk still
  // finds it.
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(s);
  const std::vector<Visit> expect = {
      {d.at(), dirType, ""},
      {d.at("dangling"), linkType, ""},
      {d.at("dirlink"), linkType, ""},
      {d.at("fifo"), typeNamedPipe, ""},
      {d.at("filelink"), linkType, ""},
      {d.at("plain"), regType, ""},
      {d.at("sock"), typeSocket, ""},
      {d.at("target"), dirType, ""},
      {d.at("target/inside"), regType, ""},
  };
  EXPECT_EQ(recordWalk(d.at()), expect);
}

TEST(PosixWalkTest, DeviceTypes) {
  // /dev/null is a character device wherever the tests run.
  const std::vector<Visit> expect = {{"/dev/null", typeDevice | typeCharDevice, ""}};
  // A root that is no directory yields a single visit, the root itself.
  EXPECT_EQ(recordWalk("/dev/null"), expect);
}

// A trailing separator makes the system resolve the link. Without it the walk ends after one visit
// to the link; with it the root counts as a directory and its entries follow.
TEST(PosixWalkTest, RootLinkFollowedOnlyWithTrailingSeparator) {
  ScratchDir d;
  d.file("target/inside");
  fs::create_directory_symlink(d.at("target"), d.at("link"));
  const std::vector<Visit> bare = {{d.at("link"), linkType, ""}};
  EXPECT_EQ(recordWalk(d.at("link")), bare);
  // The root is reported as it was given, slash included, while its entries are joined without
  // doubling the separator: "link/" and then "link/inside".
  const std::vector<Visit> slash = {{d.at("link") + "/", dirType, ""},
                                    {d.at("link/inside"), regType, ""}};
  EXPECT_EQ(recordWalk(d.at("link") + "/"), slash);
}

}  // namespace
}  // namespace quarnel::platform
