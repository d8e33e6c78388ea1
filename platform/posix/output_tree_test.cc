#include "platform/output_tree.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/testing/descriptors.h"

namespace quarnel::platform {
namespace {

using base::Error;

namespace fs = std::filesystem;

class OutputTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "/outputtree.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    // Failures name paths cleaned, as the tree names them.
    base_ = fs::path(tmpl).lexically_normal().string();
  }
  void TearDown() override { fs::remove_all(base_); }

  std::string at(const std::string& rel) const { return base_ + "/" + rel; }

  static void put(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
  }
  static std::string get(const std::string& path) {
    File f;
    std::int64_t size = 0;
    if (!File::openRead(path, &f).ok() || !f.size(&size).ok()) return "(unreadable)";
    std::string s(static_cast<std::size_t>(size), '\0');
    std::size_t n = 0;
    base::ignoreError(
        f.readAt({reinterpret_cast<unsigned char*>(s.data()), s.size()}, 0, &n));
    return s;
  }
  static void write(File& f, const std::string& data) {
    std::size_t n = 0;
    ASSERT_TRUE(f.write({reinterpret_cast<const unsigned char*>(data.data()), data.size()}, &n)
                    .ok());
  }
  static mode_t modeOf(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  std::string base_;
};

TEST_F(OutputTreeTest, MakesTheRootAndEveryDirectoryOnTheWay) {
  const mode_t old = ::umask(0);
  OutputTree tree(at("new/root/"));
  EXPECT_FALSE(fs::exists(at("new"))) << "nothing is touched before the first file";
  File f;
  Error err = tree.createNew("a/b/c.txt", &f);
  ::umask(old);
  ASSERT_TRUE(err.ok()) << err.message();
  write(f, "abc");
  EXPECT_EQ(f.path(), at("new/root/a/b/c.txt"));
  ASSERT_TRUE(f.close().ok());
  EXPECT_EQ(get(at("new/root/a/b/c.txt")), "abc");
  for (const char* d : {"new", "new/root", "new/root/a", "new/root/a/b"}) {
    EXPECT_EQ(modeOf(at(d)), 0755u) << d;
  }
  EXPECT_EQ(modeOf(at("new/root/a/b/c.txt")), 0666u);
}

TEST_F(OutputTreeTest, KeepsOnlyTheDirectoriesOnTheWayOpen) {
  const std::size_t before = testing::openDescriptorCount();
  {
    OutputTree tree(base_);
    for (const char* rel : {"x/y/1", "x/y/2", "x/z/3", "x/4", "x/y/5", "w/6"}) {
      File f;
      ASSERT_TRUE(tree.createNew(rel, &f).ok()) << rel;
    }
    // w took the place of x and of everything below it.
    EXPECT_EQ(testing::openDescriptorCount(), before + 2) << "the root and w";
  }
  EXPECT_EQ(testing::openDescriptorCount(), before);
  for (const char* rel : {"x/y/1", "x/y/2", "x/z/3", "x/4", "x/y/5", "w/6"}) {
    EXPECT_TRUE(fs::is_regular_file(at(rel))) << rel;
  }
}

TEST_F(OutputTreeTest, NeverFollowsALinkInADirectorysPlace) {
  fs::create_directory(at("root"));
  fs::create_directory(at("elsewhere"));
  fs::create_directory_symlink("../elsewhere", at("root/maps"));
  fs::create_directory(at("root/d"));
  fs::create_directory_symlink("../../elsewhere", at("root/d/deep"));
  put(at("root/file"), "in the way");
  fs::create_symlink("nowhere", at("root/dangling"));
  OutputTree tree(at("root"));
  struct Case {
    const char* rel;
    std::string message;
  };
  const Case cases[] = {
      {"maps/e1m1.bsp", "mkdir " + at("root/maps") + ": not a directory"},
      {"d/deep/x/y", "mkdir " + at("root/d/deep") + ": not a directory"},
      {"file/x", "mkdir " + at("root/file") + ": not a directory"},
      {"dangling/x", "mkdir " + at("root/dangling") + ": not a directory"},
  };
  for (const Case& c : cases) {
    File f;
    EXPECT_EQ(tree.createNew(c.rel, &f).message(), c.message);
    EXPECT_EQ(tree.create(c.rel, &f).message(), c.message);
    FileInfo info;
    EXPECT_EQ(tree.stat(c.rel, &info).message(), c.message);
  }
  EXPECT_TRUE(fs::is_empty(at("elsewhere")));
  EXPECT_TRUE(fs::is_symlink(at("root/maps")));
  EXPECT_TRUE(fs::is_symlink(at("root/d/deep")));
  EXPECT_TRUE(fs::is_symlink(at("root/dangling")));
  EXPECT_EQ(get(at("root/file")), "in the way");
}

TEST_F(OutputTreeTest, ALinkSwappedInLaterIsRefusedToo) {
  fs::create_directory(at("root"));
  fs::create_directory(at("elsewhere"));
  OutputTree tree(at("root"));
  File f;
  ASSERT_TRUE(tree.createNew("a/x", &f).ok());
  ASSERT_TRUE(tree.createNew("b/y", &f).ok()) << "a is left behind";
  fs::rename(at("root/a"), at("old-a"));
  fs::create_directory_symlink("../elsewhere", at("root/a"));
  EXPECT_EQ(tree.createNew("a/z", &f).message(), "mkdir " + at("root/a") + ": not a directory");
  EXPECT_TRUE(fs::is_empty(at("elsewhere")));
}

TEST_F(OutputTreeTest, ALinkInTheFilesPlaceIsReplaced) {
  fs::create_directory(at("root"));
  put(at("victim"), "outside");
  fs::create_symlink("../victim", at("root/a.txt"));
  fs::create_symlink("nowhere", at("root/dangling"));
  OutputTree tree(at("root"));
  File f;
  EXPECT_EQ(tree.createNew("a.txt", &f).message(),
            "open " + at("root/a.txt") + ": file exists");
  EXPECT_EQ(tree.createNew("dangling", &f).message(),
            "open " + at("root/dangling") + ": file exists");
  FileInfo info;
  ASSERT_TRUE(tree.stat("a.txt", &info).ok());
  EXPECT_EQ(info.size, 7) << "the status is the target's";
  for (const char* rel : {"a.txt", "dangling"}) {
    ASSERT_TRUE(tree.create(rel, &f).ok()) << rel;
    write(f, "inside");
    ASSERT_TRUE(f.close().ok());
    EXPECT_FALSE(fs::is_symlink(at("root/") + rel)) << rel;
    EXPECT_EQ(get(at("root/") + rel), "inside") << rel;
  }
  EXPECT_EQ(get(at("victim")), "outside");
  EXPECT_FALSE(fs::exists(at("root/nowhere")));
}

// Binds a Unix socket at path, which leaves a socket file there.
bool makeSocket(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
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
TEST_F(OutputTreeTest, SpecialFilesInTheFilesPlaceAreReplaced) {
  fs::create_directory(at("root"));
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
  const mode_t mask = ::umask(022);
  OutputTree tree(at("root"));
  for (const Case& c : cases) {
    if (!c.make(at("root/") + c.rel)) {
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
    write(f, member);
    ASSERT_TRUE(f.close().ok()) << c.rel;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at("root/") + c.rel))) << c.rel;
    EXPECT_EQ(modeOf(at("root/") + c.rel), 0644u) << c.rel;
    EXPECT_EQ(get(at("root/") + c.rel), member) << c.rel;
  }
  ::umask(mask);
}

TEST_F(OutputTreeTest, AnExistingFileIsTruncatedInPlace) {
  fs::create_directory(at("root"));
  put(at("root/f"), "an older and longer text");
  ASSERT_EQ(::chmod(at("root/f").c_str(), 0600), 0);
  struct stat before;
  ASSERT_EQ(::stat(at("root/f").c_str(), &before), 0);
  OutputTree tree(at("root"));
  File f;
  ASSERT_TRUE(tree.create("f", &f).ok());
  write(f, "new");
  ASSERT_TRUE(f.close().ok());
  struct stat after;
  ASSERT_EQ(::stat(at("root/f").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  EXPECT_EQ(get(at("root/f")), "new");
  fs::create_directory(at("root/d"));
  EXPECT_EQ(tree.create("d", &f).message(), "open " + at("root/d") + ": is a directory");
}

TEST_F(OutputTreeTest, TheRootIsTheUsersChoiceLinksAndAll) {
  fs::create_directory(at("real"));
  fs::create_directory_symlink("real", at("link"));
  put(at("file"), "keep");
  {
    OutputTree tree(at("link"));
    File f;
    ASSERT_TRUE(tree.createNew("sub/x", &f).ok());
  }
  EXPECT_TRUE(fs::is_regular_file(at("real/sub/x")));
  EXPECT_TRUE(fs::is_symlink(at("link")));
  OutputTree onAFile(at("file"));
  File f;
  EXPECT_EQ(onAFile.createNew("x", &f).message(), "mkdir " + at("file") + ": not a directory");
  EXPECT_EQ(get(at("file")), "keep");
}

}  // namespace
}  // namespace quarnel::platform
