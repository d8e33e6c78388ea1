// What only POSIX hosts have: permission bits, links made by anyone,
// special files, and the system's reasons known word for word.
#include "platform/output_tree.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>

#include "platform/testing/scratch_dir.h"

namespace quarnel::platform {
namespace {

using base::Error;
using testing::ScratchDir;

namespace fs = std::filesystem;

// A failed assertion here returns only from put, so it marks the test as failed while the caller
// runs on.
void put(File& f, std::string_view data) {
  std::size_t n = 0;
  ASSERT_TRUE(f.write({reinterpret_cast<const unsigned char*>(data.data()), data.size()}, &n)
                  .ok());
}

// Looks at the entry itself, never through a link, and drops the file type from the mode. A path
// that can't be examined gives 0, which none of the modes expected below equals, so it shows as a
// mismatch.
mode_t modeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(PosixOutputTreeTest, NewDirectoriesAndFilesGetTheUsualModes) {
  ScratchDir d;
  // With the mask cleared, the bits the tree asks for reach the disk whole. The mask belongs to
  // the whole process, so it is put back before the first assertion that could leave the test.
  const mode_t old = ::umask(0);
  OutputTree tree(d.at("new/root/"));
  File f;
  Error err = tree.createNew("a/b/c.txt", &f);
  ::umask(old);
  ASSERT_TRUE(err.ok()) << err.message();
  // Neither the root nor its parent existed, so creating one file has to make all four levels.
  for (const char* dir : {"new", "new/root", "new/root/a", "new/root/a/b"}) {
    EXPECT_EQ(modeOf(d.at(dir)), 0755u) << dir;
  }
  EXPECT_EQ(modeOf(d.at("new/root/a/b/c.txt")), 0666u);
}

TEST(PosixOutputTreeTest, NeverFollowsALinkInADirectorysPlace) {
  ScratchDir d;
  d.dir("root/d");
  d.dir("elsewhere");
  // A relative target is resolved from the directory holding the link: "../elsewhere" from root
  // and "../../elsewhere" from root/d both reach the directory beside root.
  fs::create_directory_symlink("../elsewhere", d.at("root/maps"));
  fs::create_directory_symlink("../../elsewhere", d.at("root/d/deep"));
  d.file("root/file", "in the way");
  fs::create_symlink("nowhere", d.at("root/dangling"));
  OutputTree tree(d.at("root"));
  struct Case {
    const char* rel;
    std::string message;
  };
  // The message names the first component that is no real directory, not the whole path: for
  // d/deep/x/y, d passes and root/d/deep is named. A dangling link is told the same way as a file
  // in the way, not as something missing.
  const Case cases[] = {
      {"maps/e1m1.bsp", "mkdir " + d.at("root/maps") + ": not a directory"},
      {"d/deep/x/y", "mkdir " + d.at("root/d/deep") + ": not a directory"},
      {"file/x", "mkdir " + d.at("root/file") + ": not a directory"},
      {"dangling/x", "mkdir " + d.at("root/dangling") + ": not a directory"},
  };
  for (const Case& c : cases) {
    File f;
    EXPECT_EQ(tree.createNew(c.rel, &f).message(), c.message);
    EXPECT_EQ(tree.create(c.rel, &f).message(), c.message);
    FileInfo info;
    // stat creates nothing, yet it must refuse the same paths in the same words, mkdir included.
    EXPECT_EQ(tree.stat(c.rel, &info).message(), c.message);
  }
  // Had a link been followed, e1m1.bsp or x would now be in here.
  EXPECT_TRUE(fs::is_empty(d.at("elsewhere")));
  EXPECT_TRUE(fs::is_symlink(d.at("root/maps")));
  EXPECT_TRUE(fs::is_symlink(d.at("root/d/deep")));
  EXPECT_TRUE(fs::is_symlink(d.at("root/dangling")));
  EXPECT_EQ(d.contents("root/file"), "in the way");
}

TEST(PosixOutputTreeTest, ALinkSwappedInLaterIsRefusedToo) {
  ScratchDir d;
  d.dir("root");
  d.dir("elsewhere");
  OutputTree tree(d.at("root"));
  File f;
  ASSERT_TRUE(tree.createNew("a/x", &f).ok());
  ASSERT_TRUE(tree.createNew("b/y", &f).ok()) << "a is left behind";
  // By now a has served as a real directory once and b has been used after it. Going back to a
  // must look at what is there now, since having accepted the name earlier proves nothing.
  fs::rename(d.at("root/a"), d.at("old-a"));
  fs::create_directory_symlink("../elsewhere", d.at("root/a"));
  EXPECT_EQ(tree.createNew("a/z", &f).message(), "mkdir " + d.at("root/a") + ": not a directory");
  EXPECT_TRUE(fs::is_empty(d.at("elsewhere")));
}

// The two ways of creating differ here: createNew refuses a name that is taken, even by a link to
// nothing, while create drops the link and makes a regular file under its name. In neither case
// may the link's target be touched.
TEST(PosixOutputTreeTest, ALinkInTheFilesPlaceIsReplaced) {
  ScratchDir d;
  d.dir("root");
  d.file("victim", "outside");
  fs::create_symlink("../victim", d.at("root/a.txt"));
  fs::create_symlink("nowhere", d.at("root/dangling"));
  OutputTree tree(d.at("root"));
  File f;
  EXPECT_EQ(tree.createNew("a.txt", &f).message(),
            "open " + d.at("root/a.txt") + ": file exists");
  EXPECT_EQ(tree.createNew("dangling", &f).message(),
            "open " + d.at("root/dangling") + ": file exists");
  FileInfo info;
  ASSERT_TRUE(tree.stat("a.txt", &info).ok());
  // "outside" has 7 bytes; the link's own size would be the length of "../victim", which is 9.
  EXPECT_EQ(info.size, 7) << "the status is the target's";
  for (const std::string rel : {"a.txt", "dangling"}) {
    ASSERT_TRUE(tree.create(rel, &f).ok()) << rel;
    put(f, "inside");
    ASSERT_TRUE(f.close().ok());
    EXPECT_FALSE(fs::is_symlink(d.at("root/" + rel))) << rel;
    EXPECT_EQ(d.contents("root/" + rel), "inside") << rel;
  }
  // Written through the links, "inside" would have ended up in victim and in a newly made
  // root/nowhere.
  EXPECT_EQ(d.contents("victim"), "outside");
  EXPECT_FALSE(fs::exists(d.at("root/nowhere")));
}

// Binds a Unix socket at path, which leaves a socket file there.
bool makeSocket(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path is a short fixed array. A path exactly as long as the array is refused too, because
  // the terminating null copied below would not fit.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return bound;
}

// A FIFO, a socket or a device node where a file goes gives way to a new
// regular file: written through, a FIFO would hold the run once full and
// swallow what it took, and a device would take the member.
TEST(PosixOutputTreeTest, SpecialFilesInTheFilesPlaceAreReplaced) {
  ScratchDir d;
  d.dir("root");
  struct Case {
    const char* rel;
    // False when this host or user may not make one.
    std::function<bool(const std::string&)> make;
  };
  const Case cases[] = {
      {"fifo", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
      {"socket", makeSocket},
      // The numbers of /dev/null and /dev/loop0: harmless were they opened.
      {"char-device",
       [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }},
      {"block-device",
       [](const std::string& p) { return ::mknod(p.c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0; }},
  };
  const std::string member(1 << 20, 'm');  // more than a pipe holds
  // Under this mask a new file asked for with 0666 comes out as 0644. The FIFO and the device
  // nodes are made with 0600, so finding 0644 afterwards also shows that their bits were not
  // carried over.
  const mode_t mask = ::umask(022);
  OutputTree tree(d.at("root"));
  for (const Case& c : cases) {
    const std::string rel = std::string("root/") + c.rel;
    // Device nodes usually take root to make, so a case that can't be set up is reported and left
    // out instead of failing the test.
    if (!c.make(d.at(rel))) {
      std::cerr << "no " << c.rel << " on this host, left out\n";
      continue;
    }
    File f;
    Error err = tree.create(c.rel, &f);
    ASSERT_TRUE(err.ok()) << c.rel << ": " << err.message();
    FileInfo info;
    ASSERT_TRUE(f.stat(&info).ok()) << c.rel;
    // Checked before writing, which would not end for a FIFO.
    ASSERT_TRUE(info.regular) << c.rel;
    put(f, member);
    ASSERT_TRUE(f.close().ok()) << c.rel;
    // symlink_status does not follow links, so the entry under this name must itself be the
    // regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d.at(rel)))) << c.rel;
    EXPECT_EQ(modeOf(d.at(rel)), 0644u) << c.rel;
    EXPECT_EQ(d.contents(rel), member) << c.rel;
  }
  ::umask(mask);
}

TEST(PosixOutputTreeTest, TruncationKeepsThePermissionBits) {
  ScratchDir d;
  d.file("root/f", "an older and longer text");
  // Under the common mask 022 a fresh file would get 0644, so 0600 found after create is the old
  // file's own choice of bits.
  ASSERT_EQ(::chmod(d.at("root/f").c_str(), 0600), 0);
  OutputTree tree(d.at("root"));
  File f;
  ASSERT_TRUE(tree.create("f", &f).ok());
  ASSERT_TRUE(f.close().ok());
  EXPECT_EQ(modeOf(d.at("root/f")), 0600u);
  d.dir("root/d");
  // A directory is not given way to as a link or a FIFO is: create fails and leaves the reason to
  // the caller.
  EXPECT_EQ(tree.create("d", &f).message(), "open " + d.at("root/d") + ": is a directory");
}

// Links are refused below the root only. The root path itself is followed, so sub/x created
// through link lands in real, and the link stays a link.
TEST(PosixOutputTreeTest, TheRootIsTheUsersChoiceLinksAndAll) {
  ScratchDir d;
  d.dir("real");
  fs::create_directory_symlink("real", d.at("link"));
  {
    // The inner scope ends the file and the tree before the results are looked at.
    OutputTree tree(d.at("link"));
    File f;
    ASSERT_TRUE(tree.createNew("sub/x", &f).ok());
  }
  EXPECT_TRUE(fs::is_regular_file(d.at("real/sub/x")));
  EXPECT_TRUE(fs::is_symlink(d.at("link")));
}

}  // namespace
}  // namespace quarnel::platform
