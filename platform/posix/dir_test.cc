/*
 * Checks mkdirAll against a real directory tree: the modes it gives, what it accepts as already
 * there, and how it words failures. Each test gets its own temporary root, removed with everything
 * in it afterwards, so paths can be reused between tests.
 */
#include "platform/dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace quarnel::platform {
namespace {

using base::Error;

class MkdirAllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "/mkdirall.XXXXXX";
    // mkdtemp writes the chosen name over the X's in tmpl itself, which is why root_ is taken from
    // it only afterwards.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    const std::string cmd = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  bool isDir(const std::string& p) {
    struct stat st;
    // lstat does not follow a link, so a link to a directory does not pass for one.
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  void touch(const std::string& p) {
    const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  std::string root_;
};

TEST_F(MkdirAllTest, CreatesEveryMissingAncestorWithTheMode) {
  // With an empty mask the directories get exactly the bits asked for. The mask belongs to the
  // whole process, so it is put back before any assertion can leave the test.
  const mode_t old = ::umask(0);
  const std::string p = root_ + "/a/b//c/";
  Error err = mkdirAll(p, 0750);
  ::umask(old);
  ASSERT_TRUE(err.ok()) << err.message();
  for (const char* d : {"/a", "/a/b", "/a/b/c"}) {
    struct stat st;
    ASSERT_EQ(::stat((root_ + d).c_str(), &st), 0) << d;
    EXPECT_EQ(st.st_mode & 07777, 0750u) << d;
  }
  EXPECT_TRUE(mkdirAll(p).ok()) << "an existing directory is success";
  EXPECT_TRUE(mkdirAll(root_ + "/a/.").ok());
}

TEST_F(MkdirAllTest, SomethingElseInTheWay) {
  touch(root_ + "/f");
  // stat finds nothing behind this link while mkdir finds the name taken, hence "file exists"
  // below and not "not a directory".
  ASSERT_EQ(::symlink("nowhere", (root_ + "/dangling").c_str()), 0);
  // The target is relative to root_ and dangles until the next line makes a.
  ASSERT_EQ(::symlink("a", (root_ + "/tolink").c_str()), 0);
  ASSERT_TRUE(mkdirAll(root_ + "/a").ok());
  struct Case {
    std::string path;
    std::string message;
    bool exists;
  };
  const Case cases[] = {
      {"/f", "mkdir " + root_ + "/f: not a directory", false},
      {"/f/x/y", "mkdir " + root_ + "/f: not a directory", false},
      {"/dangling", "mkdir " + root_ + "/dangling: file exists", true},
  };
  for (const Case& c : cases) {
    Error err = mkdirAll(root_ + c.path);
    // For /f/x/y the message names /f, the element in the way, and not the path asked for.
    EXPECT_EQ(err.message(), c.message);
    EXPECT_EQ(isExist(err), c.exists) << c.path;
  }
  EXPECT_TRUE(mkdirAll(root_ + "/tolink/x").ok()) << "a link to a directory";
  // x was made through the link, so it stands in the real directory a.
  EXPECT_TRUE(isDir(root_ + "/a/x"));
}

TEST_F(MkdirAllTest, OtherFailuresPassThrough) {
  // 300 characters exceed the 255 that common file systems allow for one element, so the failure
  // comes from the system and names that element without the "/x" after it.
  const std::string longName(300, 'n');
  Error err = mkdirAll(root_ + "/" + longName + "/x");
  EXPECT_EQ(err.message(), "mkdir " + root_ + "/" + longName + ": file name too long");
  EXPECT_FALSE(isExist(err));
}

}  // namespace
}  // namespace quarnel::platform
