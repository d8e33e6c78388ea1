/*
 * Runs saveEdited over small archives built in a scratch folder and compares the files it writes
 * with ones made by another route: pak999999::Edit driven by hand, or compress run on an edited
 * PAK archive. A shared table of plans feeds the two comparison tests, and each plan is run from a
 * PAK input and from the ZIP file made of it. The remaining tests cover the numbering of ZIP
 * members, saving over the input, failing plans and progress. After most saves the output folder
 * is listed too, so that a temporary file left behind by a job fails the test.
 */
#include "jobs/edit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/testing/fake_io.h"
#include "jobs/entries.h"
#include "jobs/errors.h"
#include "jobs/jobs.h"
#include "pak999999/edit.h"
#include "pak999999/errors.h"
#include "pak999999/reader.h"
#include "pak999999/writer.h"
#include "platform/testing/scratch_dir.h"
#include "zip/writer.h"

namespace quarnel::jobs {
namespace {

using platform::testing::ScratchDir;
using Members = std::vector<std::pair<std::string, std::string>>;

// One object can stand for all three interfaces, so a test passes the same recorder as console and
// as observer. Names and warnings are copied into strings because the views handed in need not
// outlive the call: listEntries has closed its archive by the time a test looks at names.
class Recorder final : public Console, public ProgressObserver, public EntryObserver {
 public:
  void listing(std::string_view) override {}
  void warning(std::string_view line) override { warnings.emplace_back(line); }
  void update(const Progress& p) override { updates.push_back(p); }
  void entry(std::uint32_t, std::string_view name, std::uint64_t, bool) override {
    names.emplace_back(name);
  }

  std::vector<std::string> warnings;
  std::vector<Progress> updates;
  std::vector<std::string> names;
};

// Turns what a writer left in memory into the string that ScratchDir::file stores. The qualified
// base::testing::bytesOf used beside the writers serves the other direction, turning a member's
// text into the bytes to write.
std::string bytesOf(const base::testing::FakeWriteSeeker& sink) {
  return {sink.data.begin(), sink.data.end()};
}

// A PAK archive of four members (a duplicate name among them), the ZIP
// file -z makes of it, two source files and an output folder.
class EditJobTest : public ::testing::Test {
 protected:
  // The PAK archive must be written first, as compress reads it from disk to make in.pkz. Both
  // inputs therefore hold the same four members under the same numbers, 0 to 3, and one plan fits
  // either.
  void SetUp() override {
    base::testing::FakeWriteSeeker sink;
    std::unique_ptr<pak999999::Writer> pak;
    ASSERT_TRUE(pak999999::NewWriter(&sink, &pak).ok());
    for (const auto& [name, data] : original) {
      ASSERT_TRUE(pak->Create(name).ok());
      std::size_t n = 0;
      ASSERT_TRUE(pak->Write(base::testing::bytesOf(data), &n).ok());
    }
    // The sink is copied to disk only after Close, when the archive is complete.
    ASSERT_TRUE(pak->Close().ok());
    dir_.file("in.pak", bytesOf(sink));
    ASSERT_TRUE(compress(at("in.pak"), at("in.pkz"), quiet_).ok());
    dir_.file("src/new.txt", "fresh bytes");
    dir_.file("src/empty", "");
    dir_.dir("out");
  }
  std::string at(std::string_view rel) const { return dir_.at(rel); }

  // The names and bytes of the PAK archive at rel, in order.
  Members membersOf(std::string_view rel) const {
    std::unique_ptr<pak999999::ReadCloser> pak;
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value; the null
    // check below then stops the helper from reading through an archive that failed to open.
    EXPECT_TRUE(pak999999::OpenReader(at(rel), &pak).ok()) << rel;
    Members m;
    if (!pak) return m;
    const std::string all = dir_.contents(rel);
    for (const pak999999::File& f : pak->File()) {
      // Takes the bytes straight from the file at the position and length the directory gives, so
      // a wrong offset shows up as wrong contents.
      m.emplace_back(f.Name(), all.substr(f.Filepos(), f.Filelen()));
    }
    return m;
  }
  // The names of the files in folder rel.
  std::set<std::string> filesIn(std::string_view rel) const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(platform::testing::fsPath(at(rel)))) {
      names.insert(platform::testing::utf8Path(e.path().filename()));
    }
    return names;
  }

  // A list of pairs, not a map, since order matters and "a" occurs twice: number 0 holds "alpha"
  // and number 2 "again". The empty "c" covers a member with no bytes.
  const Members original = {{"a", "alpha"}, {"dir/b", "bravo"}, {"a", "again"}, {"c", ""}};
  ScratchDir dir_;
  Recorder quiet_;
};

// A plan, the same changes made on pak999999::Edit by hand, and the
// members they leave.
struct PlanCase {
  const char* what;
  EditPlan plan;
  // Returns void so that the ASSERT macros can be used inside it.
  std::function<void(pak999999::Edit&)> direct;
  Members want;
};

// The two paths are host files for the replace and add steps. The lambdas capture by value because
// the callers pass temporaries, which are gone by the time a lambda runs.
std::vector<PlanCase> planCases(const std::string& newTxt, const std::string& empty) {
  using pak999999::Source;
  return {
      {"no step",
       {},
       [](pak999999::Edit&) {},
       {{"a", "alpha"}, {"dir/b", "bravo"}, {"a", "again"}, {"c", ""}}},
      {"each kind of step",
       {removeStep(1), renameStep(2, "z/renamed"), replaceStep(0, newTxt), addStep("added", empty),
        addStep("x", newTxt)},
       [=](pak999999::Edit& e) {
         // Removing 1 does not shift the others, so 2 still means the second "a". The two adds
         // would take numbers 4 and 5 and land after "c".
         ASSERT_TRUE(e.Remove(1).ok());
         ASSERT_TRUE(e.Rename(2, "z/renamed").ok());
         ASSERT_TRUE(e.Replace(0, Source::FromPath(newTxt)).ok());
         ASSERT_TRUE(e.Add("added", Source::FromPath(empty)).ok());
         ASSERT_TRUE(e.Add("x", Source::FromPath(newTxt)).ok());
       },
       {{"a", "fresh bytes"},
        {"z/renamed", "again"},
        {"c", ""},
        {"added", ""},
        {"x", "fresh bytes"}}},
      // Numbers past the archive's name added members, whatever was removed.
      {"added members changed by number",
       {removeStep(0), addStep("n4", empty), addStep("n5", empty), renameStep(4, "four"),
        replaceStep(4, newTxt), removeStep(5), renameStep(3, std::string(56, 'L'))},
       [=](pak999999::Edit& e) {
         // The plan's adds get numbers 4 and 5 although 0 is already removed. Number 4 is then
         // renamed and given new bytes, and 5 is dropped, which leaves the same archive as a
         // single add of "four" here. The 56-byte name is the longest one accepted.
         ASSERT_TRUE(e.Remove(0).ok());
         ASSERT_TRUE(e.Add("four", Source::FromPath(newTxt)).ok());
         ASSERT_TRUE(e.Rename(3, std::string(56, 'L')).ok());
       },
       {{"dir/b", "bravo"}, {"a", "again"}, {std::string(56, 'L'), ""}, {"four", "fresh bytes"}}},
      {"all removed",
       {removeStep(3), removeStep(0), removeStep(2), removeStep(1)},
       [](pak999999::Edit& e) {
         // Removes in ascending order where the plan goes 3, 0, 2, 1: the order of removals must
         // not affect the result, an archive with no members.
         for (std::size_t i = 0; i < 4; ++i) ASSERT_TRUE(e.Remove(i).ok());
       },
       {}},
  };
}

// From a PAK archive or the ZIP file -z made of it, the saved archive is
// byte for byte what pak999999::Edit saves for the same changes.
TEST_F(EditJobTest, SavesWhatTheLibrarysEditSaves) {
  for (const PlanCase& c : planCases(at("src/new.txt"), at("src/empty"))) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<pak999999::ReadCloser> pak;
    ASSERT_TRUE(pak999999::OpenReader(at("in.pak"), &pak).ok());
    pak999999::Edit direct(*pak);
    c.direct(direct);
    ASSERT_TRUE(direct.Save(at("want.pak")).ok());
    // Checks the reference itself against the spelled-out members first, so the byte comparison
    // below cannot pass on two equally wrong archives.
    EXPECT_EQ(membersOf("want.pak"), c.want);
    for (const char* input : {"in.pak", "in.pkz"}) {
      SCOPED_TRACE(input);
      ASSERT_TRUE(saveEdited(at(input), c.plan, at("out/got.pak"), OutputKind::pak, quiet_).ok());
      EXPECT_EQ(dir_.contents("out/got.pak"), dir_.contents("want.pak"));
      // For in.pkz the job also makes a temporary PAK archive in this folder, so finding got.pak
      // alone shows it was removed. The reference is kept outside the folder for the same reason.
      EXPECT_EQ(filesIn("out"), std::set<std::string>{"got.pak"});
    }
  }
}

// Saved as PKZ, the result is what -z makes of the edited PAK archive.
TEST_F(EditJobTest, SavesAsPkzWhatCompressMakes) {
  for (const PlanCase& c : planCases(at("src/new.txt"), at("src/empty"))) {
    SCOPED_TRACE(c.what);
    // The reference rests on saveEdited's own PAK output, which the test before this one compares
    // with the library's.
    ASSERT_TRUE(saveEdited(at("in.pak"), c.plan, at("edited.pak"), OutputKind::pak, quiet_).ok());
    ASSERT_TRUE(compress(at("edited.pak"), at("want.pkz"), quiet_).ok());
    for (const char* input : {"in.pak", "in.pkz"}) {
      SCOPED_TRACE(input);
      ASSERT_TRUE(saveEdited(at(input), c.plan, at("out/got.pkz"), OutputKind::pkz, quiet_).ok());
      EXPECT_EQ(dir_.contents("out/got.pkz"), dir_.contents("want.pkz"));
      EXPECT_EQ(filesIn("out"), std::set<std::string>{"got.pkz"});
    }
  }
}

// A ZIP file's members are numbered as listEntries numbers them: its
// directories are no members, in -u's order as in the listing.
TEST_F(EditJobTest, ZipMembersNumberedAsListed) {
  base::testing::FakeWriteSeeker sink;
  const std::unique_ptr<zip::ZipWriter> zip = zip::ZipWriter::create(&sink);
  // Without the two directories the files are numbered 0, 1 and 2. Had they been counted, 1 would
  // be "one" and 2 would be "sub/", and the plan below would leave different members.
  for (const auto& [name, data] :
       {std::pair{"docs/", ""}, {"one", "1"}, {"sub/", ""}, {"sub/two", "22"}, {"three", "333"}}) {
    base::Writer* entry = nullptr;
    ASSERT_TRUE(zip->createEntry(name, &entry).ok());
    std::size_t n = 0;
    ASSERT_TRUE(entry->write(base::testing::bytesOf(data), &n).ok());
  }
  ASSERT_TRUE(zip->finish().ok());
  dir_.file("dirs.zip", bytesOf(sink));

  Recorder listed;
  ArchiveSummary summary;
  ASSERT_TRUE(listEntries(at("dirs.zip"), listed, listed, &summary).ok());
  ASSERT_EQ(listed.names, (std::vector<std::string>{"one", "sub/two", "three"}));
  const EditPlan plan = {removeStep(1), renameStep(2, "3")};
  ASSERT_TRUE(saveEdited(at("dirs.zip"), plan, at("out/e.pak"), OutputKind::pak, quiet_).ok());
  EXPECT_EQ(membersOf("out/e.pak"), (Members{{"one", "1"}, {"3", "333"}}));
}

// Saving over the archive being edited, of either kind and as either kind.
TEST_F(EditJobTest, SavesOverTheInput) {
  const EditPlan plan = {removeStep(0), addStep("new", at("src/new.txt"))};
  for (const auto& [input, kind] : {std::pair{"in.pak", OutputKind::pak},
                                    {"in.pak", OutputKind::pkz},
                                    {"in.pkz", OutputKind::pak},
                                    {"in.pkz", OutputKind::pkz}}) {
    SCOPED_TRACE(std::string(input) + (kind == OutputKind::pak ? " as pak" : " as pkz"));
    dir_.dir("over");
    const std::string path = at(std::string("over/") + input);
    std::filesystem::copy_file(platform::testing::fsPath(at(input)),
                               platform::testing::fsPath(path));
    // The reference has to be saved first, while path still holds the unedited input; the second
    // save replaces it. The kind argument alone decides the format, so in.pak may end up holding a
    // ZIP file.
    ASSERT_TRUE(saveEdited(path, plan, at("out/want"), kind, quiet_).ok());
    ASSERT_TRUE(saveEdited(path, plan, path, kind, quiet_).ok());
    EXPECT_EQ(dir_.contents(std::string("over/") + input), dir_.contents("out/want"));
    EXPECT_EQ(filesIn("over"), std::set<std::string>{input});
    // Each round starts with an empty folder, or the other input's file would still be there when
    // the names are compared.
    std::filesystem::remove_all(platform::testing::fsPath(at("over")));
  }
}

// A plan that fails, at a step or at the save, leaves the output as it was
// (absent, another file, or the input itself) and no file beside it.
TEST_F(EditJobTest, FailuresLeaveTheOutputAsItWas) {
  const std::string missing = at("src/missing");
  struct Case {
    const char* what;
    EditPlan plan;
    std::function<void(const Error&)> check;
  };
  // Makes a check for one exact error; want is generic, so it takes a pak999999 error and a
  // JobErrc value alike.
  const auto is = [](auto want) { return [want](const Error& err) { EXPECT_EQ(err, want); }; };
  // Only the start of the message is compared, as the text after the path comes from the operating
  // system.
  const auto statOf = [missing](const Error& err) {
    EXPECT_TRUE(err.message().starts_with("stat " + missing + ": ")) << err.message();
  };
  // The first and fourth plans begin with a step that succeeds, so the failure comes with the edit
  // already changed. Number 4 is the first one past the archive's four members, and 57 bytes is
  // one more than a name may have.
  const Case cases[] = {
      {"rename past 56 bytes",
       {removeStep(0), renameStep(1, std::string(57, 'n'))},
       is(pak999999::errNameTooLong)},
      {"add with no name", {addStep("", at("src/new.txt"))}, is(pak999999::errEmptyName)},
      {"no such member", {removeStep(4)}, is(JobErrc::noSuchMember)},
      {"removed member renamed", {removeStep(2), renameStep(2, "r")}, is(JobErrc::noSuchMember)},
      {"replaced from a missing file", {replaceStep(1, missing)}, statOf},
      {"added from a missing file", {addStep("m", missing)}, statOf},
  };
  dir_.file("out/old", "old bytes");
  for (const Case& c : cases) {
    for (const char* input : {"in.pak", "in.pkz"}) {
      for (const OutputKind kind : {OutputKind::pak, OutputKind::pkz}) {
        for (const char* out : {"out/absent", "out/old", "out/in"}) {
          SCOPED_TRACE(std::string(c.what) + " from " + input + " to " + out +
                       (kind == OutputKind::pak ? " as pak" : " as pkz"));
          // Rewritten for each combination so that out/in has the contents of the current input;
          // in that round it is both the archive read and the output.
          dir_.file("out/in", dir_.contents(input));
          const std::string before = dir_.contents(out);
          const std::string archive = out == std::string("out/in") ? at(out) : at(input);
          c.check(saveEdited(archive, c.plan, at(out), kind, quiet_));
          // For out/absent both reads give the same placeholder text, so it is the folder listing
          // below that shows no file was created.
          EXPECT_EQ(dir_.contents(out), before);
          EXPECT_EQ(filesIn("out"), (std::set<std::string>{"in", "old"}));
        }
      }
    }
  }
}

// Progress counts the members written and, at the end, their bytes.
TEST_F(EditJobTest, ProgressEndsAtItsTotals) {
  const EditPlan plan = {removeStep(1), addStep("new", at("src/new.txt"))};
  Recorder r;
  ASSERT_TRUE(saveEdited(at("in.pak"), plan, at("out/e.pak"), OutputKind::pak, r, &r).ok());
  // A PAK input saved as PAK has a single phase: one update with the totals before the save and
  // one after it. A ZIP input or a PKZ output would add the updates of the conversion.
  ASSERT_EQ(r.updates.size(), 2u);
  EXPECT_EQ(r.updates.front().membersTotal, 4u);
  EXPECT_EQ(r.updates.front().members, 0u);
  const Progress& last = r.updates.back();
  // Four members less one removed plus one added.
  EXPECT_EQ(last.members, 4u);
  EXPECT_EQ(last.membersTotal, 4u);
  // "alpha" 5, "again" 5, "c" 0 and "fresh bytes" 11 make 21. The job gets the figure from the
  // saved file's size less the header and four directory entries.
  EXPECT_EQ(last.bytes, 21u);
  EXPECT_EQ(last.bytesTotal, 21u);
}

}  // namespace
}  // namespace quarnel::jobs
