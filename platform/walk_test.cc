// What the walk does the same on every host, run on each over a scratch
// directory.
#include "platform/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/path.h"
#include "platform/testing/descriptors.h"
#include "platform/testing/os_error.h"
#include "platform/testing/scratch_dir.h"
#include "platform/testing/walk_visits.h"

namespace quarnel::platform {
namespace {

using base::Error;
using testing::fsPath;
using testing::isOsError;
using testing::ScratchDir;
using testing::Visit;

// Zero because an entry with no flag set is a regular file. Signed and 64 bits wide like
// Visit::type, where -1 stands for a visit without an entry and no 32-bit flag set can equal it.
constexpr std::int64_t regType = 0;
constexpr std::int64_t dirType = typeDir;

// recordWalk returns a visit's failure before it consults also, so also runs only on visits
// without one. A test that passes no result checks the visits alone.
std::vector<Visit> walk(const std::string& start, Error* result = nullptr,
                        const WalkFunc& also = nullptr) {
  return testing::recordWalk(start, result, also);
}

TEST(WalkTest, DepthFirstInTheByteOrderOfUtf8Names) {
  ScratchDir d;
  d.file("Zeta.txt");
  d.file("alpha.txt");
  d.dir("empty");
  d.file("lib/Tool.bin");
  d.file("lib/deeper/deepest/x");
  d.file("lib.txt");
  // Together with lib and lib.txt this tells sorting by name from sorting by whole path. "." is
  // 0x2E, "/" 0x2F and "0" 0x30, so sorted paths would put lib.txt before lib/Tool.bin; the walk
  // sorts names within one directory and finishes lib first.
  d.file("lib0");
  d.file("\xC3\x84.TXT");  // above 0x7F: after every ASCII name
  // U+E000 sorts after U+1F600 in UTF-16 (a surrogate pair starts with
  // D83D) and before it in UTF-8 (EE against F0).
  d.file("\xF0\x9F\x98\x80");
  d.file("\xEE\x80\x80");
  const std::vector<Visit> expect = {
      {d.at(), dirType, ""},
      {d.at("Zeta.txt"), regType, ""},
      {d.at("alpha.txt"), regType, ""},
      {d.at("empty"), dirType, ""},
      {d.at("lib"), dirType, ""},
      {d.at("lib/Tool.bin"), regType, ""},
      {d.at("lib/deeper"), dirType, ""},
      {d.at("lib/deeper/deepest"), dirType, ""},
      {d.at("lib/deeper/deepest/x"), regType, ""},
      {d.at("lib.txt"), regType, ""},
      {d.at("lib0"), regType, ""},
      {d.at("\xC3\x84.TXT"), regType, ""},
      {d.at("\xEE\x80\x80"), regType, ""},
      {d.at("\xF0\x9F\x98\x80"), regType, ""},
  };
  // Starts as a failure, so the success checked below must have been stored by the walk.
  Error result = Error::fromErrno("walk", "unset", EINVAL);
  EXPECT_EQ(walk(d.at(), &result), expect);
  EXPECT_TRUE(result.ok()) << result.message();
}

TEST(WalkTest, ChildPathsAreCleanTheRootKeptAsGiven) {
  ScratchDir d;
  d.file("d/f");
  // The root's visit must show these exact characters, while the child's path is built on the
  // cleaned form, without the "/./".
  const std::string given = d.at("d") + "/./";
  const std::vector<Visit> expect = {{given, dirType, ""}, {d.at("d/f"), regType, ""}};
  EXPECT_EQ(walk(given), expect);
}

TEST(WalkTest, RelativeRootDot) {
  ScratchDir d;
  d.file("d/f");
  const std::filesystem::path old = std::filesystem::current_path();
  // The current directory belongs to the whole process, so it is put back right after the walk,
  // before anything is compared.
  std::filesystem::current_path(fsPath(d.at()));
  const std::vector<Visit> got = walk(".");
  std::filesystem::current_path(old);
  // A clean "." adds no prefix: the child is "d", not "./d".
  const std::vector<Visit> expect = {
      {".", dirType, ""}, {"d", dirType, ""}, {base::joinPath("d", "f"), regType, ""}};
  EXPECT_EQ(got, expect);
}

TEST(WalkTest, RegularFileRootIsVisitedAlone) {
  ScratchDir d;
  d.file("only");
  const std::vector<Visit> expect = {{d.at("only"), regType, ""}};
  EXPECT_EQ(walk(d.at("only")), expect);
}

TEST(WalkTest, MissingRootIsOneVisitWithoutEntry) {
  ScratchDir d;
  const std::string missing = d.at("missing");
  struct Case {
    std::string root;
    const char* op;
  };
  // A separator at the end asks for the root's target, hence stat.
  for (const Case& c : {Case{missing, "lstat"}, Case{missing + base::pathSeparator(), "stat"}}) {
    Error result;
    const std::vector<Visit> got = walk(c.root, &result);
    EXPECT_TRUE(isOsError(result, c.op, c.root, std::errc::no_such_file_or_directory));
    // The type is -1 because fn got a null entry, and the visit's text equals the result's because
    // recordWalk returns the failure it was given.
    const std::vector<Visit> expect = {{c.root, -1, result.message()}};
    EXPECT_EQ(got, expect);
  }
}

TEST(WalkTest, UnlistableDirectoryGetsASecondVisit) {
  ScratchDir d;
  d.dir("a");
  d.file("gone/f");
  d.file("z");
  // The directory vanishes between its visit and its listing.
  auto remover = [&](const std::string& path, const DirEntry*, const Error&) -> Error {
    // Runs in the first visit to gone, which comes before walkDir reads its listing. The second
    // visit carries a failure, so recordWalk returns without calling this again.
    if (path == d.at("gone")) std::filesystem::remove_all(fsPath(path));
    return Error();
  };
  Error result;
  const std::vector<Visit> got = walk(d.at(), &result, remover);
  EXPECT_TRUE(isOsError(result, "open", d.at("gone"), std::errc::no_such_file_or_directory));
  // z is missing because recordWalk returns the listing's failure, which ends the walk. Had it
  // returned success, the walk would have gone on to z.
  const std::vector<Visit> expect = {
      {d.at(), dirType, ""},
      {d.at("a"), dirType, ""},
      {d.at("gone"), dirType, ""},
      {d.at("gone"), dirType, result.message()},
  };
  EXPECT_EQ(got, expect);
}

TEST(WalkTest, VisitorErrorEndsTheWalk) {
  ScratchDir d;
  d.file("a");
  d.file("b/c");
  d.file("d");
  const Error stop = Error::fromErrno("stop", d.at("b"), EINTR);
  auto stopAtB = [&](const std::string& path, const DirEntry*, const Error&) -> Error {
    return path == d.at("b") ? stop : Error();
  };
  Error result;
  const std::vector<Visit> got = walk(d.at(), &result, stopAtB);
  // The visits are the root, a and b. This one is an ASSERT because back() below needs a vector
  // that is not empty.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got.back().path, d.at("b")) << "b is not entered, d is not visited";
  EXPECT_TRUE(result.code() == std::errc::interrupted);
  EXPECT_EQ(result.message(), stop.message());
}

TEST(WalkTest, NoDirectoryStaysOpenWhileItsEntriesAreVisited) {
  ScratchDir d;
  d.file("a/b/c/d/f");
  const std::size_t before = testing::openDescriptorCount();
  std::size_t most = 0;
  // The deepest visit, to f, has five directories above it, counting the root. If each level kept
  // its handle while visiting entries, the count there would be five above the one taken before
  // the walk.
  walk(d.at(), nullptr, [&](const std::string&, const DirEntry*, const Error&) {
    most = std::max(most, testing::openDescriptorCount());
    return Error();
  });
  EXPECT_EQ(most, before);
}

}  // namespace
}  // namespace quarnel::platform
