#include "pak999999/edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "base/testing/fake_io.h"
#include "platform/testing/descriptors.h"
#include "platform/testing/os_error.h"
#include "platform/testing/scratch_dir.h"

namespace pak999999 {
namespace {

using base::StreamErrc;
using base::testing::bytesOf;
using base::testing::FakeReader;
using base::testing::FakeReaderAt;
using base::testing::FakeWriteSeeker;
using platform::testing::fsPath;
using platform::testing::ScratchDir;

const std::error_code ioError(EIO, std::generic_category());
const std::error_code noSpace(ENOSPC, std::generic_category());

struct Member {
  std::string name;
  std::string data;
};
using Members = std::vector<Member>;

// What Writer makes of members: the bytes every edit must come to.
std::vector<unsigned char> writerBytes(const Members& members) {
  FakeWriteSeeker sink;
  std::unique_ptr<Writer> w;
  EXPECT_TRUE(NewWriter(&sink, &w).ok());
  for (const Member& m : members) {
    EXPECT_TRUE(w->Create(m.name).ok());
    std::size_t n = 0;
    EXPECT_TRUE(w->Write(bytesOf(m.data), &n).ok());
  }
  EXPECT_TRUE(w->Close().ok());
  return sink.data;
}

std::string str(const std::vector<unsigned char>& v) { return {v.begin(), v.end()}; }

// Sources for added and replaced members, alive as long as the test; each
// hands out three bytes per read, so copies must loop.
struct Streams {
  std::deque<FakeReader> readers;
  Source of(std::string_view text) {
    readers.emplace_back(bytesOf(text), 3);
    return Source::FromStream(&readers.back(), static_cast<std::uint32_t>(text.size()));
  }
};

// Two members named "a": retail archives hold such duplicates, and an edit
// must tell them apart by number and keep both.
const Members original = {
    {"a", "alpha"}, {"b", "bravo"}, {"a", "again"}, {"c", ""}};

const std::string name56(56, 'n');

TEST(EditTest, SavesWhatWriterWritesForTheEditedList) {
  struct Case {
    const char* what;
    std::function<void(Edit&, Streams&)> edit;
    Members want;
  };
  const Case cases[] = {
      {"nothing changed", [](Edit&, Streams&) {}, original},
      {"middle removed",
       [](Edit& e, Streams&) { ASSERT_TRUE(e.Remove(1).ok()); },
       {{"a", "alpha"}, {"a", "again"}, {"c", ""}}},
      {"first and last removed",
       [](Edit& e, Streams&) {
         ASSERT_TRUE(e.Remove(0).ok());
         ASSERT_TRUE(e.Remove(3).ok());
       },
       {{"b", "bravo"}, {"a", "again"}}},
      {"all removed",
       [](Edit& e, Streams&) {
         for (std::size_t i = 0; i < 4; ++i) ASSERT_TRUE(e.Remove(i).ok());
       },
       {}},
      {"second duplicate renamed, to any bytes",
       [](Edit& e, Streams&) { ASSERT_TRUE(e.Rename(2, std::string("\xff/\x01z")).ok()); },
       {{"a", "alpha"}, {"b", "bravo"}, {std::string("\xff/\x01z"), "again"}, {"c", ""}}},
      {"renamed to the longest name",
       [](Edit& e, Streams&) { ASSERT_TRUE(e.Rename(3, name56).ok()); },
       {{"a", "alpha"}, {"b", "bravo"}, {"a", "again"}, {name56, ""}}},
      {"renamed to a duplicate",
       [](Edit& e, Streams&) { ASSERT_TRUE(e.Rename(1, "c").ok()); },
       {{"a", "alpha"}, {"c", "bravo"}, {"a", "again"}, {"c", ""}}},
      {"replaced, longer, shorter and empty",
       [](Edit& e, Streams& s) {
         ASSERT_TRUE(e.Replace(0, s.of("a longer text")).ok());
         ASSERT_TRUE(e.Replace(1, s.of("b")).ok());
         ASSERT_TRUE(e.Replace(2, s.of("")).ok());
         ASSERT_TRUE(e.Replace(3, s.of("was empty")).ok());
       },
       {{"a", "a longer text"}, {"b", "b"}, {"a", ""}, {"c", "was empty"}}},
      {"replaced twice: the last wins",
       [](Edit& e, Streams& s) {
         ASSERT_TRUE(e.Replace(1, s.of("first")).ok());
         ASSERT_TRUE(e.Replace(1, s.of("second")).ok());
       },
       {{"a", "alpha"}, {"b", "second"}, {"a", "again"}, {"c", ""}}},
      {"added at the end in order, a duplicate too",
       [](Edit& e, Streams& s) {
         ASSERT_TRUE(e.Add("new/one", s.of("1")).ok());
         ASSERT_TRUE(e.Add("b", s.of("another b")).ok());
       },
       {{"a", "alpha"},
        {"b", "bravo"},
        {"a", "again"},
        {"c", ""},
        {"new/one", "1"},
        {"b", "another b"}}},
      {"everything at once, in any order",
       [](Edit& e, Streams& s) {
         std::size_t added = 0;
         ASSERT_TRUE(e.Add("d", s.of("delta"), &added).ok());
         ASSERT_TRUE(e.Remove(0).ok());
         ASSERT_TRUE(e.Replace(added, s.of("DELTA")).ok());
         ASSERT_TRUE(e.Rename(added, "D").ok());
         ASSERT_TRUE(e.Rename(2, "A").ok());
         ASSERT_TRUE(e.Replace(2, s.of("AGAIN")).ok());
         ASSERT_TRUE(e.Add("gone", s.of("never read")).ok());
         ASSERT_TRUE(e.Remove(added + 1).ok());
       },
       {{"b", "bravo"}, {"A", "AGAIN"}, {"c", ""}, {"D", "DELTA"}}},
  };
  const std::vector<unsigned char> archive = writerBytes(original);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Reader> r;
    ASSERT_TRUE(OpenReaderMemory(archive, &r).ok());
    Edit e(*r);
    Streams streams;
    c.edit(e, streams);
    FakeWriteSeeker sink;
    Error err = e.SaveTo(&sink);
    ASSERT_TRUE(err.ok()) << err.message();
    EXPECT_EQ(str(sink.data), str(writerBytes(c.want)));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < e.Count(); ++i) {
      if (!e.Removed(i)) names.emplace_back(e.Name(i));
    }
    std::vector<std::string> wantNames;
    for (const Member& m : c.want) wantNames.push_back(m.name);
    EXPECT_EQ(names, wantNames);
  }
}

// A refused change changes nothing: the edit still saves the original.
TEST(EditTest, RefusedChanges) {
  struct Case {
    const char* what;
    std::function<Error(Edit&, Streams&)> edit;
    Errc want;
  };
  const Case cases[] = {
      {"remove past the end", [](Edit& e, Streams&) { return e.Remove(4); }, errNoSuchFile},
      {"rename past the end", [](Edit& e, Streams&) { return e.Rename(9, "x"); },
       errNoSuchFile},
      {"replace past the end",
       [](Edit& e, Streams& s) { return e.Replace(4, s.of("x")); }, errNoSuchFile},
      {"rename to nothing", [](Edit& e, Streams&) { return e.Rename(0, ""); }, errEmptyName},
      {"rename past 56 bytes",
       [](Edit& e, Streams&) { return e.Rename(0, name56 + "x"); }, errNameTooLong},
      {"add under no name", [](Edit& e, Streams& s) { return e.Add("", s.of("x")); },
       errEmptyName},
      {"add past 56 bytes",
       [](Edit& e, Streams& s) { return e.Add(name56 + "x", s.of("x")); }, errNameTooLong},
  };
  const std::vector<unsigned char> archive = writerBytes(original);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Reader> r;
    ASSERT_TRUE(OpenReaderMemory(archive, &r).ok());
    Edit e(*r);
    Streams streams;
    EXPECT_EQ(c.edit(e, streams), c.want);
    EXPECT_EQ(e.Count(), 4u);
    EXPECT_EQ(e.Name(0), "a");
    FakeWriteSeeker sink;
    ASSERT_TRUE(e.SaveTo(&sink).ok());
    EXPECT_EQ(sink.data, archive);
  }
}

TEST(EditTest, RemovedMembersTakeNoMoreChanges) {
  const std::vector<unsigned char> archive = writerBytes(original);
  std::unique_ptr<Reader> r;
  ASSERT_TRUE(OpenReaderMemory(archive, &r).ok());
  Edit e(*r);
  Streams s;
  ASSERT_TRUE(e.Remove(1).ok());
  EXPECT_TRUE(e.Removed(1));
  EXPECT_EQ(e.Remove(1), errNoSuchFile);
  EXPECT_EQ(e.Rename(1, "x"), errNoSuchFile);
  EXPECT_EQ(e.Replace(1, s.of("x")), errNoSuchFile);
  EXPECT_EQ(e.Name(1), "b");
  EXPECT_FALSE(e.Removed(99));
  EXPECT_EQ(e.Name(99), "");
}

// A source that fails its first read: a save that gets past the limits
// reports it, one that does not never reads it.
class FailingStream final : public base::Reader {
 public:
  Error read(base::MutableBytes, std::size_t* n) override {
    *n = 0;
    return Error::fromErrno("read", "stream", EIO);
  }
};

// Limits are checked on the whole list before a byte is written, at exactly
// the bounds Writer keeps: a member may end at MaxOffset, the directory too.
TEST(EditLimitTest, CheckedBeforeAnythingIsWritten) {
  const std::vector<unsigned char> archive = writerBytes(original);
  constexpr std::int64_t keptBytes = 15;  // alpha, bravo, again
  struct Case {
    const char* what;
    bool keep;  // the four original members stay
    std::vector<std::int64_t> sizes;  // added members
    std::error_code want;
  };
  const std::int64_t max = MaxOffset;
  const std::int64_t oneMember = max - headerSize - entrySize;
  const std::int64_t withKept = max - headerSize - keptBytes - 5 * entrySize;
  const Case cases[] = {
      {"one member and directory end at MaxOffset", false, {oneMember}, ioError},
      {"its directory a byte past", false, {oneMember + 1}, errBadDirOfs},
      {"member itself ends at MaxOffset", false, {max - headerSize}, errBadDirOfs},
      {"member itself a byte past", false, {max - headerSize + 1}, errFileTooBig},
      {"kept members count", true, {withKept}, ioError},
      {"kept members count, a byte past", true, {withKept + 1}, errBadDirOfs},
      {"two halves", false, {max / 2, max / 2}, errFileTooBig},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Reader> r;
    ASSERT_TRUE(OpenReaderMemory(archive, &r).ok());
    Edit e(*r);
    for (std::size_t i = 0; i < 4 && !c.keep; ++i) ASSERT_TRUE(e.Remove(i).ok());
    FailingStream stream;
    for (std::int64_t size : c.sizes) {
      ASSERT_TRUE(e.Add("big", Source::FromStream(&stream, static_cast<std::uint32_t>(size))).ok());
    }
    FakeWriteSeeker sink;
    EXPECT_EQ(e.SaveTo(&sink), c.want);
    if (c.want != ioError) {
      EXPECT_EQ(sink.writes, 0);
    }
  }
}

TEST(EditLimitTest, SourceFilesAreMeasuredBeforeWriting) {
  ScratchDir d;
  d.file("huge");
  std::filesystem::resize_file(fsPath(d.at("huge")), std::uintmax_t{MaxOffset} + 1);
  const std::vector<unsigned char> archive = writerBytes(original);
  std::unique_ptr<Reader> r;
  ASSERT_TRUE(OpenReaderMemory(archive, &r).ok());
  {
    Edit e(*r);
    ASSERT_TRUE(e.Replace(0, Source::FromPath(d.at("huge"))).ok());
    FakeWriteSeeker sink;
    EXPECT_EQ(e.SaveTo(&sink), errFileTooBig);
    EXPECT_EQ(sink.writes, 0);
  }
  {
    Edit e(*r);
    ASSERT_TRUE(e.Add("x", Source::FromPath(d.at("missing"))).ok());
    FakeWriteSeeker sink;
    EXPECT_TRUE(platform::testing::isOsError(e.SaveTo(&sink), "stat", d.at("missing"),
                                             std::errc::no_such_file_or_directory));
    EXPECT_EQ(sink.writes, 0);
  }
}

// An archive of MaxFiles empty members named "m", made up as it is read,
// so the test holds no 64 MB directory.
class FullArchive final : public base::ReaderAt {
 public:
  static constexpr std::int64_t size = headerSize + std::int64_t{MaxFiles} * entrySize;

  Error readAt(base::MutableBytes buf, std::int64_t off, std::size_t* n) override {
    *n = 0;
    while (*n < buf.size() && off < size) {
      buf[(*n)++] = byteAt(off++);
    }
    return *n < buf.size() ? Error(StreamErrc::eof) : Error();
  }

 private:
  static unsigned char byteAt(std::int64_t off) {
    if (off < std::int64_t{headerSize}) {
      unsigned char h[headerSize];
      pakHeader{pakIdent, std::uint32_t{headerSize}, std::uint32_t{MaxFiles * entrySize}}
          .encode(h);
      return h[off];
    }
    const std::int64_t at = (off - std::int64_t{headerSize}) % std::int64_t{entrySize};
    if (at == 0) return 'm';
    if (at == std::int64_t{MaxFileName}) return std::uint8_t{headerSize};
    return 0;
  }
};

TEST(EditLimitTest, MaxFilesCountsTheMembersThatStay) {
  FullArchive source;
  Reader r;
  ASSERT_TRUE(r.init(&source, FullArchive::size).ok());
  Edit e(r);
  Streams s;
  ASSERT_TRUE(e.Add("one too many", s.of("x")).ok());
  FakeWriteSeeker sink;
  sink.discard = true;
  EXPECT_EQ(e.SaveTo(&sink), errTooManyFiles);
  EXPECT_EQ(sink.writes, 0);
  ASSERT_TRUE(e.Remove(MaxFiles / 2).ok());
  Error err = e.SaveTo(&sink);
  EXPECT_TRUE(err.ok()) << err.message();
  // The header is written twice: zeros first, the real one last.
  EXPECT_EQ(sink.accepted, FullArchive::size + 1 + std::int64_t{headerSize});
}

// Whatever byte the sink stops at, the archive left there is one no reader
// takes for a finished one.
TEST(EditFaultTest, SinkFailingAtEveryByte) {
  const std::vector<unsigned char> archive = writerBytes(original);
  const std::vector<unsigned char> want =
      writerBytes({{"a", "alpha"}, {"B", "bravo"}, {"a", "again"}, {"c", ""}, {"d", "delta"}});
  // The zero header goes first and the real one last, so the stream takes
  // the header's size twice.
  const auto total = static_cast<std::int64_t>(want.size() + headerSize);
  for (std::int64_t at = 0; at <= total; ++at) {
    SCOPED_TRACE(at);
    std::unique_ptr<Reader> r;
    ASSERT_TRUE(OpenReaderMemory(archive, &r).ok());
    Edit e(*r);
    Streams s;
    ASSERT_TRUE(e.Rename(1, "B").ok());
    ASSERT_TRUE(e.Add("d", s.of("delta")).ok());
    FakeWriteSeeker sink;
    sink.failAt = at;
    Error err = e.SaveTo(&sink);
    if (at == total) {
      EXPECT_TRUE(err.ok()) << err.message();
      EXPECT_EQ(sink.data, want);
      continue;
    }
    EXPECT_EQ(err, noSpace);
    std::unique_ptr<Reader> left;
    EXPECT_FALSE(OpenReaderMemory(sink.data, &left).ok());
  }
}

// Saving to a path, in a real directory.

std::vector<std::string> entries(const ScratchDir& d) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(fsPath(d.at()))) {
    out.push_back(platform::testing::utf8Path(e.path().filename()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

void writeFile(const ScratchDir& d, const std::string& rel, const std::vector<unsigned char>& b) {
  d.file(rel, str(b));
}

std::string readMember(const File& f) {
  std::string s(f.Filelen(), '\0');
  std::size_t n = 0;
  EXPECT_TRUE(f.Read({reinterpret_cast<unsigned char*>(s.data()), s.size()}, &n).ok());
  return s;
}

// The common case: the archive open for reading is the one saved over. The
// new archive takes its place whole; the open reader keeps the old one; the
// directory holds nothing new.
TEST(EditSaveTest, OverTheArchiveBeingRead) {
  ScratchDir d;
  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  const Members before = {{"a", "alpha"}, {"big", big}, {"a", "again"}, {"c", "charlie"}};
  writeFile(d, "game.pak", writerBytes(before));
  d.file("new.txt", "from a file");
  std::unique_ptr<ReadCloser> r;
  ASSERT_TRUE(OpenReader(d.at("game.pak"), &r).ok());
  Edit e(*r);
  Streams s;
  ASSERT_TRUE(e.Remove(0).ok());
  ASSERT_TRUE(e.Rename(2, "A").ok());
  ASSERT_TRUE(e.Replace(3, Source::FromPath(d.at("new.txt"))).ok());
  ASSERT_TRUE(e.Add("added", s.of("from a stream")).ok());
  const std::size_t open = platform::testing::openDescriptorCount();
  Error err = e.Save(d.at("game.pak"));
  ASSERT_TRUE(err.ok()) << err.message();
  EXPECT_EQ(platform::testing::openDescriptorCount(), open);
  EXPECT_EQ(d.contents("game.pak"),
            str(writerBytes({{"big", big}, {"A", "again"}, {"c", "from a file"},
                             {"added", "from a stream"}})));
  EXPECT_EQ(readMember(r->File()[1]), big);
  EXPECT_EQ(readMember(r->File()[3]), "charlie");
  // Windows may keep the old archive under a name of its own while it is
  // open; once closed, nothing of it is left.
  EXPECT_TRUE(r->Close().ok());
  EXPECT_EQ(entries(d), (std::vector<std::string>{"game.pak", "new.txt"}));
}

TEST(EditSaveTest, ToANewPath) {
  ScratchDir d;
  const std::vector<unsigned char> archive = writerBytes(original);
  writeFile(d, "game.pak", archive);
  std::unique_ptr<ReadCloser> r;
  ASSERT_TRUE(OpenReader(d.at("game.pak"), &r).ok());
  Edit e(*r);
  ASSERT_TRUE(e.Remove(1).ok());
  ASSERT_TRUE(e.Save(d.at("copy.pak")).ok());
  EXPECT_EQ(d.contents("copy.pak"), str(writerBytes({{"a", "alpha"}, {"a", "again"}, {"c", ""}})));
  EXPECT_EQ(d.contents("game.pak"), str(archive));
  EXPECT_EQ(entries(d), (std::vector<std::string>{"copy.pak", "game.pak"}));
}

// Whatever fails, and wherever, the destination is as it was (or still
// absent) and the new file is gone.
TEST(EditSaveTest, FailuresLeaveTheDestinationAlone) {
  struct Case {
    const char* what;
    std::int64_t failAt;  // where the added stream fails, or -1: it does not
    const char* addPath;  // an added source file, relative to the directory
    bool cutShort;        // the archive ends inside its last member
    std::error_code want;
  };
  const Case cases[] = {
      {"stream fails at once", 0, nullptr, false, ioError},
      {"stream fails after a byte", 1, nullptr, false, ioError},
      {"stream fails at its last byte", 4, nullptr, false, ioError},
      {"stream ends early", 5, nullptr, false, StreamErrc::eof},
      {"source is a directory", -1, "dir", false, {}},
      {"archive ends inside a kept member", -1, nullptr, true, StreamErrc::eof},
  };
  for (const Case& c : cases) {
    for (bool destinationExists : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (destinationExists ? ", over it" : ", a new path"));
      ScratchDir d;
      d.dir("dir");
      std::vector<unsigned char> archive = writerBytes(original);
      if (c.cutShort) {
        // The last member's bytes lie past the end: its entry is made to
        // point beyond the directory.
        base::putLe32(archive.data() + archive.size() - 8, static_cast<std::uint32_t>(archive.size() - 2));
        base::putLe32(archive.data() + archive.size() - 4, 10);
      }
      writeFile(d, "game.pak", archive);
      const std::string dest = destinationExists ? "game.pak" : "other.pak";
      std::unique_ptr<ReadCloser> r;
      ASSERT_TRUE(OpenReader(d.at("game.pak"), &r).ok());
      Edit e(*r);
      FakeReaderAt failing(bytesOf("12345"));
      failing.failAt = c.failAt;
      // Declares one byte more than it holds, for the case it does not fail.
      base::SectionReader stream(&failing, 0, 5);
      if (c.failAt >= 0) {
        ASSERT_TRUE(e.Add("s", Source::FromStream(&stream, 6)).ok());
      }
      if (c.addPath != nullptr) {
        ASSERT_TRUE(e.Add("f", Source::FromPath(d.at(c.addPath))).ok());
      }
      const auto before = entries(d);
      Error err = e.Save(d.at(dest));
      if (c.want) {
        EXPECT_EQ(err, c.want) << err.message();
      } else {
        EXPECT_FALSE(err.ok());
      }
      EXPECT_EQ(entries(d), before);
      EXPECT_EQ(d.contents("game.pak"), str(archive));
    }
  }
}

// Untouched members are copied from the file as it is when saving: one
// that has since lost its end fails the save, wherever the kernel stopped.
TEST(EditSaveTest, ArchiveCutShortAfterOpening) {
  ScratchDir d;
  const std::vector<unsigned char> archive =
      writerBytes({{"a", std::string(100000, 'a')}, {"b", std::string(100000, 'b')}});
  writeFile(d, "game.pak", archive);
  std::unique_ptr<ReadCloser> r;
  ASSERT_TRUE(OpenReader(d.at("game.pak"), &r).ok());
  std::filesystem::resize_file(fsPath(d.at("game.pak")), 150000);
  Edit e(*r);
  Error err = e.Save(d.at("copy.pak"));
  EXPECT_EQ(err, StreamErrc::eof) << err.message();
  EXPECT_EQ(entries(d), std::vector<std::string>{"game.pak"});
}

TEST(EditSaveTest, MissingDirectoryCreatesNothing) {
  ScratchDir d;
  const std::vector<unsigned char> archive = writerBytes(original);
  std::unique_ptr<Reader> r;
  ASSERT_TRUE(OpenReaderMemory(archive, &r).ok());
  Edit e(*r);
  Error err = e.Save(d.at("missing/game.pak"));
  EXPECT_EQ(err, std::make_error_code(std::errc::no_such_file_or_directory)) << err.message();
  EXPECT_TRUE(err.message().starts_with("open " + d.at("missing"))) << err.message();
  EXPECT_TRUE(entries(d).empty());
}

}  // namespace
}  // namespace pak999999
