#include "jobs/entries.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/testing/fake_io.h"
#include "jobs/errors.h"
#include "jobs/jobs.h"
#include "pak999999/errors.h"
#include "pak999999/writer.h"
#include "platform/testing/scratch_dir.h"
#include "zip/writer.h"

namespace quarnel::jobs {
namespace {

using platform::testing::ScratchDir;
using Entry = std::tuple<std::uint32_t, std::string, std::uint64_t>;

class Recorder final : public Console, public EntryObserver, public ProgressObserver {
 public:
  void listing(std::string_view text) override { out.append(text); }
  void warning(std::string_view line) override { warnings.emplace_back(line); }
  void entry(std::uint32_t index, std::string_view name, std::uint64_t size,
             bool stops) override {
    entries.emplace_back(index, name, size);
    if (stops) refused.push_back(index);
  }
  void update(const Progress& p) override { updates.push_back(p); }

  std::string out;
  std::vector<std::string> warnings;
  std::vector<Entry> entries;
  std::vector<std::uint32_t> refused;
  std::vector<Progress> updates;
};

// The same two files as a PAK archive and as a ZIP file that also holds
// directories, which are no members; and a file that is neither.
class EntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.file("tree/one.txt", "one");
    dir_.file("tree/sub/two", "22");
    Recorder quiet;
    ASSERT_TRUE(create(at("t.pak"), at("tree"), quiet).ok());
    base::testing::FakeWriteSeeker sink;
    const std::unique_ptr<zip::ZipWriter> zip = zip::ZipWriter::create(&sink);
    for (const auto& [name, data] :
         {std::pair{"docs/", ""}, {"one.txt", "one"}, {"sub/", ""}, {"sub/two", "22"}}) {
      base::Writer* entry = nullptr;
      ASSERT_TRUE(zip->createEntry(name, &entry).ok());
      std::size_t n = 0;
      ASSERT_TRUE(entry->write(base::testing::bytesOf(data), &n).ok());
    }
    ASSERT_TRUE(zip->finish().ok());
    dir_.file("t.zip", std::string(sink.data.begin(), sink.data.end()));
    dir_.file("junk.pak", "neither kind");
    dir_.file("junk.bin", "neither kind");
  }
  std::string at(std::string_view rel) const { return dir_.at(rel); }

  ScratchDir dir_;
};

TEST_F(EntriesTest, ListsEitherKindWithTheProgramsListing) {
  const std::vector<Entry> members = {{0, "one.txt", 3}, {1, "sub/two", 2}};
  const std::string text =
      "        3  one.txt\n"
      "        2  sub/two\n"
      "---------  ---------\n"
      "        5  2 files\n";
  for (const auto& [file, kind] :
       {std::pair{"t.pak", ArchiveKind::pak}, {"t.zip", ArchiveKind::zip}}) {
    SCOPED_TRACE(file);
    Recorder r;
    ArchiveSummary summary;
    ASSERT_TRUE(listEntries(at(file), r, r, &summary).ok());
    EXPECT_EQ(r.entries, members);
    EXPECT_EQ(r.out, text);
    EXPECT_EQ(summary.kind, kind);
    EXPECT_EQ(summary.total, 5u);
    EXPECT_EQ(summary.count, 2u);
  }
}

// A file of neither kind fails as the reader its name suggests would.
TEST_F(EntriesTest, NeitherKindFailsByItsName) {
  Recorder r;
  ArchiveSummary summary;
  EXPECT_EQ(listEntries(at("junk.pak"), r, r, &summary), pak999999::errBadIdent);
  std::string name;
  EXPECT_EQ(saveMember(at("junk.pak"), 0, at("out"), &name), pak999999::errBadIdent);
  const Error err = listEntries(at("junk.bin"), r, r, &summary);
  EXPECT_TRUE(err);
  EXPECT_FALSE(err == pak999999::errBadIdent) << err.message();
  EXPECT_TRUE(r.entries.empty());
  EXPECT_TRUE(r.out.empty());
}

TEST_F(EntriesTest, SavesOneMemberByItsNumber) {
  for (const char* file : {"t.pak", "t.zip"}) {
    SCOPED_TRACE(file);
    Recorder r;
    std::string name;
    ASSERT_TRUE(saveMember(at(file), 1, at("out"), &name, &r).ok());
    EXPECT_EQ(name, "sub/two");
    EXPECT_EQ(dir_.contents("out"), "22");
    ASSERT_EQ(r.updates.size(), 2u);
    EXPECT_EQ(r.updates.back().bytes, 2u);
    EXPECT_EQ(r.updates.back().members, 1u);
  }
}

// Past the last number (a ZIP file's directories are not counted), the job
// fails with its own value before it creates the output.
TEST_F(EntriesTest, NoSuchMemberTouchesNothing) {
  for (const char* file : {"t.pak", "t.zip"}) {
    SCOPED_TRACE(file);
    std::string name;
    const Error err = saveMember(at(file), 2, at("out"), &name);
    EXPECT_EQ(err, JobErrc::noSuchMember);
    EXPECT_EQ(err.message(), "no such member");
    EXPECT_TRUE(name.empty());
    EXPECT_EQ(dir_.contents("out"), "(unreadable)");
  }
}

// The members a conversion will stop at are marked as they are listed: a
// ZIP entry's name one byte past a PAK member's limit (not one at it), a
// PAK member named as a folder that holds bytes (not an empty one).
TEST_F(EntriesTest, MarksTheMembersAConversionStopsAt) {
  const std::string longest(56, 'n');
  base::testing::FakeWriteSeeker zipSink;
  const std::unique_ptr<zip::ZipWriter> zip = zip::ZipWriter::create(&zipSink);
  for (const std::string& name : {std::string("ok"), longest, longest + "x"}) {
    base::Writer* entry = nullptr;
    ASSERT_TRUE(zip->createEntry(name, &entry).ok());
  }
  ASSERT_TRUE(zip->finish().ok());
  dir_.file("long.zip", std::string(zipSink.data.begin(), zipSink.data.end()));

  base::testing::FakeWriteSeeker pakSink;
  std::unique_ptr<pak999999::Writer> pak;
  ASSERT_TRUE(pak999999::NewWriter(&pakSink, &pak).ok());
  for (const auto& [name, data] : {std::pair{"empty/", ""}, {"full/", "x"}, {"a", "b"}}) {
    ASSERT_TRUE(pak->Create(name).ok());
    std::size_t n = 0;
    ASSERT_TRUE(pak->Write(base::testing::bytesOf(data), &n).ok());
  }
  ASSERT_TRUE(pak->Close().ok());
  dir_.file("dirs.pak", std::string(pakSink.data.begin(), pakSink.data.end()));

  for (const auto& [file, refused] : {std::pair{"long.zip", std::vector<std::uint32_t>{2}},
                                      {"dirs.pak", std::vector<std::uint32_t>{1}}}) {
    SCOPED_TRACE(file);
    Recorder r;
    ArchiveSummary summary;
    ASSERT_TRUE(listEntries(at(file), r, r, &summary).ok());
    EXPECT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.refused, refused);
  }
}

}  // namespace
}  // namespace quarnel::jobs
