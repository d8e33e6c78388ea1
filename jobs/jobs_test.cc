#include "jobs/jobs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/path.h"
#include "pak999999/errors.h"
#include "pak999999/writer.h"
#include "platform/testing/scratch_dir.h"

namespace quarnel::jobs {
namespace {

using platform::testing::ScratchDir;

class Recorder final : public Console, public ProgressObserver {
 public:
  void listing(std::string_view text) override { out.append(text); }
  void warning(std::string_view line) override { warnings.emplace_back(line); }
  void update(const Progress& p) override { updates.push_back(p); }

  std::string out;
  std::vector<std::string> warnings;
  std::vector<Progress> updates;
};

// A tree of three files (one of them empty, 300 KiB in all, so -z and -u
// count within a member too) and the archives made from it.
class JobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.file("tree/a.txt", std::string(200 * 1024, 'a'));
    dir_.file("tree/sub/b.txt", std::string(100 * 1024, 'b'));
    dir_.file("tree/sub/empty", "");
    Recorder quiet;
    ASSERT_TRUE(create(at("t.pak"), at("tree"), quiet).ok());
    ASSERT_TRUE(compress(at("t.pak"), at("t.pkz"), quiet).ok());
  }
  std::string at(std::string_view rel) const { return dir_.at(rel); }

  ScratchDir dir_;
};

TEST_F(JobsTest, ProgressEndsAtItsTotals) {
  struct Case {
    const char* name;
    Error (*run)(const std::string&, const std::string&, Console&, ProgressObserver*);
    const char* from;
    const char* to;
    bool totalsKnown;
  };
  const Case cases[] = {
      {"create", create, "c.pak", "tree", false},
      {"extract", extract, "t.pak", "x", true},
      {"compress", compress, "t.pak", "c.pkz", true},
      {"uncompress", uncompress, "t.pkz", "u.pak", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    ASSERT_TRUE(c.run(at(c.from), at(c.to), r, &r).ok());
    ASSERT_FALSE(r.updates.empty());
    const Progress& last = r.updates.back();
    EXPECT_EQ(last.members, 3u);
    EXPECT_EQ(last.bytes, 300u * 1024);
    if (c.totalsKnown) {
      // The totals come first, before anything is done.
      EXPECT_EQ(r.updates.front().members, 0u);
      EXPECT_EQ(r.updates.front().bytes, 0u);
      EXPECT_EQ(last.membersTotal, 3u);
      EXPECT_EQ(last.bytesTotal, 300u * 1024);
    } else {
      EXPECT_EQ(last.membersTotal, 0u);
      EXPECT_EQ(last.bytesTotal, 0u);
    }
    for (std::size_t i = 1; i < r.updates.size(); ++i) {
      EXPECT_GE(r.updates[i].bytes, r.updates[i - 1].bytes);
    }
  }
}

TEST_F(JobsTest, ConsoleGetsTheListingAndTheWarnings) {
  Recorder r;
  ASSERT_TRUE(list(at("t.pak"), r).ok());
  EXPECT_EQ(r.out,
            "   204800  a.txt\n"
            "   102400  sub/b.txt\n"
            "        0  sub/empty\n"
            "---------  ---------\n"
            "   307200  3 files\n");
  EXPECT_TRUE(r.warnings.empty());

  // A member whose name maps to nothing is skipped with a warning, which
  // goes to the console alone.
  std::unique_ptr<pak999999::Writer> pak;
  ASSERT_TRUE(pak999999::OpenWriter(at("odd.pak"), &pak).ok());
  for (const char* name : {"..", "kept"}) ASSERT_TRUE(pak->Create(name).ok());
  ASSERT_TRUE(pak->Close().ok());
  Recorder x;
  ASSERT_TRUE(extract(at("odd.pak"), at("x"), x).ok());
  EXPECT_EQ(x.warnings, std::vector<std::string>{"WARNING: skipping empty filename"});
  EXPECT_TRUE(x.out.empty());
}

// The names are checked after create's own mapping: lower-casing can make a
// name longer in bytes, and the check must count those bytes.
TEST(LongNamesTest, NamesTheFilesCreateStopsAt) {
  ScratchDir dir;
  const std::string fits = std::string(56, 'A');
  // 56 bytes in the folder, 57 as a member: U+023A lower-cases to U+2C65,
  // one byte longer in UTF-8.
  const std::string grows = "\xC8\xBA" + std::string(50, 'x');
  const std::string tooLong = std::string(53, 'Y');
  for (const std::string& rel : {fits, "sub/" + grows, "sub/" + tooLong}) dir.file("tree/" + rel);

  std::vector<std::pair<std::string, std::string>> found;
  ASSERT_TRUE(longNames(dir.at("tree"), [&found](std::string_view path, std::string_view name) {
                found.emplace_back(path, name);
              }).ok());
  // In the order create packs them, names sorted by their bytes; the paths
  // as the host writes them.
  const std::string sub = std::string("sub") + base::pathSeparator();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {sub + tooLong, "sub/" + std::string(53, 'y')},
      {sub + grows, "sub/\xE2\xB1\xA5" + std::string(50, 'x')},
  };
  EXPECT_EQ(found, expected);

  Recorder r;
  EXPECT_EQ(create(dir.at("t.pak"), dir.at("tree"), r), pak999999::errNameTooLong);
}

}  // namespace
}  // namespace quarnel::jobs
