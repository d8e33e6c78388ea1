/*
 * Checks the archive writer by running scripted Create, Write, CopyFrom and Close calls and
 * comparing the resulting bytes, error codes and counts with values worked out by hand. Most runs
 * write into an in-memory stream whose switches make a seek fail, stop accepting bytes at a chosen
 * count, or discard the data while still counting it; the rest use real files in a scratch
 * directory. Where the bytes are kept, many tests also hand the finished archive to the reader, so
 * writer and reader must agree on the layout. A test sets its fault switch only after the steps
 * that have to succeed, because the same stream serves the whole run.
 */
#include "pak999999/writer.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/fake_io.h"
#include "pak999999/reader.h"
#include "platform/testing/descriptors.h"
#include "platform/testing/os_error.h"
#include "platform/testing/scratch_dir.h"

namespace pak999999 {
namespace {

using base::Bytes;
using base::testing::FakeReaderAt;
using base::testing::FakeWriteSeeker;
using platform::testing::openDescriptorCount;

// Equality of std::error_code compares the category as well as the number, so the two failures
// below match only errors carried in the generic category.
const std::error_code noError{};
const std::error_code noSpace(ENOSPC, std::generic_category());
const std::error_code badSeek(ESPIPE, std::generic_category());

// The length comes from the view and not from a terminator, so test data may contain zero bytes.
Bytes bytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

std::string str(const std::vector<unsigned char>& v) { return {v.begin(), v.end()}; }

// Builds the string from a pointer pair, which keeps the zero bytes: le32(12) is the four bytes 0C
// 00 00 00, not a string that ends after the first.
std::string le32(std::uint32_t v) {
  unsigned char b[4];
  base::putLe32(b, v);
  return {b, b + 4};
}

// Builds the expected 64-byte directory entry: the name padded with zeros to MaxFileName bytes,
// then position and length at 4 bytes each. resize would cut a longer name silently, so callers
// pass at most MaxFileName bytes.
std::string entryBytes(std::string_view name, std::uint32_t pos, std::uint32_t len) {
  std::string e(name);
  e.resize(MaxFileName, '\0');
  return e + le32(pos) + le32(len);
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. Callers declare the
// stream before the Writer, so it is destroyed after the Writer that points to it.
std::unique_ptr<Writer> newWriter(FakeWriteSeeker* w) {
  std::unique_ptr<Writer> wr;
  EXPECT_TRUE(NewWriter(w, &wr).ok());
  return wr;
}

// Reduces the Error to its code so that results can be compared with the constants above and
// stored in tables. A caller's *n is overwritten on failure too, which lets a test preset it and
// see that a refusal reports 0.
std::error_code write(Writer& wr, std::string_view s, std::size_t* n = nullptr) {
  std::size_t got = 0;
  Error err = wr.Write(bytes(s), &got);
  if (n != nullptr) *n = got;
  return err.code();
}

// Serves both as what the reader reports and as the expected value in the state table. pos counts
// from the start of the archive, so the first member is at 12, right after the header.
struct Member {
  std::string name;
  std::uint32_t pos;
  std::uint32_t len;
  std::string data;
};

// Opens the written bytes with the reader and returns what it sees.
std::vector<Member> readBack(const std::vector<unsigned char>& archive) {
  FakeReaderAt src(archive);
  Reader r;
  Error err = r.init(&src, static_cast<std::int64_t>(archive.size()));
  EXPECT_TRUE(err.ok()) << err.message();
  std::vector<Member> out;
  for (const File& f : r.File()) {
    std::string data(f.Filelen(), '\0');
    std::size_t n = 0;
    base::SectionReader m = f.Open();
    // An empty member has nothing to read; its name and position are still recorded.
    if (!data.empty()) {
      EXPECT_TRUE(base::readFull(
                      m, {reinterpret_cast<unsigned char*>(data.data()), data.size()}, &n)
                      .ok());
    }
    out.push_back({std::string(f.Name()), f.Filepos(), f.Filelen(), data});
  }
  return out;
}

// With no members the directory is empty and starts right after the header, so the final header
// holds offset 12 and length 0.
TEST(WriterLayoutTest, EmptyArchiveIsTwelveBytes) {
  FakeWriteSeeker w;
  auto wr = newWriter(&w);
  EXPECT_EQ(str(w.data), std::string(12, '\0')) << "zero header until Close";
  ASSERT_TRUE(wr->Close().ok());
  EXPECT_EQ(str(w.data), std::string("PACK") + le32(12) + le32(0));
  EXPECT_TRUE(readBack(w.data).empty());
}

TEST(WriterLayoutTest, OneMember) {
  FakeWriteSeeker w;
  auto wr = newWriter(&w);
  ASSERT_TRUE(wr->Create("a").ok());
  ASSERT_EQ(write(*wr, "xyz"), noError);
  EXPECT_EQ(str(w.data), std::string(12, '\0') + "xyz");
  ASSERT_TRUE(wr->Close().ok());
  // The data ends at 12 + 3 = 15, which is where the directory starts; its single entry takes 64
  // bytes, giving 79 in all.
  EXPECT_EQ(str(w.data), std::string("PACK") + le32(15) + le32(64) + "xyz" +
                             entryBytes("a", 12, 3));
  EXPECT_EQ(w.data.size(), 79u);
}

TEST(WriterLayoutTest, ManyMembersBackToBack) {
  FakeWriteSeeker w;
  auto wr = newWriter(&w);
  // A name of exactly MaxFileName bytes fills its field and leaves no terminating zero, so the
  // reader has to stop at the field's end.
  const std::string full(MaxFileName, 'n');
  ASSERT_TRUE(wr->Create("first").ok());
  ASSERT_EQ(write(*wr, "ab"), noError);
  ASSERT_EQ(write(*wr, ""), noError);
  ASSERT_EQ(write(*wr, "cde"), noError);
  ASSERT_TRUE(wr->Create("empty").ok());  // nothing written to it
  ASSERT_TRUE(wr->Create(full).ok());
  ASSERT_EQ(write(*wr, "f"), noError);
  ASSERT_TRUE(wr->Create("").ok());
  ASSERT_EQ(write(*wr, "gh"), noError);
  // The explicit length keeps the zero byte inside the name; built from the literal alone, the
  // string would be just "x".
  ASSERT_TRUE(wr->Create(std::string("x\0y", 3)).ok());
  ASSERT_TRUE(wr->Close().ok());

  // The members hold 5, 0, 1, 2 and 0 bytes, 8 in total, so the directory starts at 12 + 8 = 20
  // and is 5 * 64 = 320 bytes long.
  EXPECT_EQ(str(w.data).substr(0, 12), "PACK" + le32(20) + le32(5 * 64));
  EXPECT_EQ(str(w.data).substr(12, 8), "abcdefgh");
  EXPECT_EQ(str(w.data).substr(20), entryBytes("first", 12, 5) +
                                        entryBytes("empty", 17, 0) +
                                        full + le32(17) + le32(1) +
                                        entryBytes("", 18, 2) +
                                        entryBytes(std::string("x\0y", 3), 20, 0));
  const std::vector<Member> got = readBack(w.data);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].data, "abcde");
  EXPECT_EQ(got[1].pos, got[2].pos) << "an empty member shares its successor's position";
  EXPECT_EQ(got[2].name, full);
  EXPECT_EQ(got[3].name, "");
  EXPECT_EQ(got[3].data, "gh");
  EXPECT_EQ(got[4].name, "x") << "the reader cuts at the first NUL";
  EXPECT_EQ(got[4].pos, 20u) << "the last empty member sits at the directory";
}

// The directory is kept in pieces; every entry must come back in order
// with its own position and length, those on either side of a piece's edge
// included, and a failure part way through a later piece must still leave
// the header zero.
TEST(WriterLayoutTest, LongDirectoryComesBackWhole) {
  // With 1024 entries to a block, 2500 members fill two blocks and part of a third, so both edges
  // between blocks are crossed.
  constexpr std::uint32_t count = 2500;
  // Appended, not "m" + ...: g++ 12 warns wrongly about the latter.
  const auto name = [](std::uint32_t i) { return std::string("m").append(std::to_string(i)); };
  // Lengths cycle through 0, 1 and 2, so neighbouring entries differ in length and an entry
  // settled with its neighbour's length would show. The letter changes with i, so misplaced data
  // shows too.
  const auto data = [](std::uint32_t i) {
    return std::string(i % 3, static_cast<char>('a' + i % 26));
  };
  // Runs the same script on any stream and returns Close's result. The steps inside use EXPECT
  // because a lambda returning a value cannot hold an ASSERT.
  const auto run = [&](FakeWriteSeeker* w) {
    auto wr = newWriter(w);
    for (std::uint32_t i = 0; i < count; ++i) {
      EXPECT_TRUE(wr->Create(name(i)).ok()) << i;
      EXPECT_EQ(write(*wr, data(i)), noError) << i;
    }
    return wr->Close();
  };
  FakeWriteSeeker w;
  ASSERT_TRUE(run(&w).ok());
  const std::vector<Member> got = readBack(w.data);
  ASSERT_EQ(got.size(), count);
  std::uint32_t pos = 12;
  for (std::uint32_t i = 0; i < count; ++i) {
    ASSERT_EQ(got[i].name, name(i));
    ASSERT_EQ(got[i].pos, pos) << i;
    ASSERT_EQ(got[i].data, data(i)) << i;
    // After the loop pos is the end of the data, hence the start of the directory: 833 full cycles
    // of 0 + 1 + 2 bytes make 2499, plus the header's 12, which is 2511. The failing run below
    // relies on that value.
    pos += i % 3;
  }

  FakeWriteSeeker failing;
  // Lets 1500 entries through, so the stream gives out at 2511 + 96000 = 98511 bytes, inside the
  // second block (entries 1024 to 2047).
  failing.failAt = pos + 1500 * 64;
  EXPECT_EQ(run(&failing).code(), noSpace);
  EXPECT_EQ(str(failing.data).substr(0, 12), std::string(12, '\0'));
  // The size shows that the directory was accepted right up to the failure point, so the zero
  // header above is not merely the result of stopping earlier.
  EXPECT_EQ(failing.data.size(), static_cast<std::size_t>(failing.failAt));
}

TEST(WriterLayoutTest, EmptyWriteStillReachesTheStream) {
  FakeWriteSeeker w;
  auto wr = newWriter(&w);
  ASSERT_TRUE(wr->Create("a").ok());
  // Counted after Create, so the header's write is left out and the difference belongs to the
  // empty Write alone.
  const int before = w.writes;
  EXPECT_EQ(write(*wr, ""), noError);
  EXPECT_EQ(w.writes, before + 1);
}

TEST(WriterLayoutTest, StreamIsNotTruncated) {
  FakeWriteSeeker w;
  // The stream starts out longer than the 78 bytes this archive needs, and its filler differs from
  // zero, so both an overwrite and a truncation would be visible.
  w.data.assign(200, 0xEE);
  auto wr = newWriter(&w);
  ASSERT_TRUE(wr->Create("a").ok());
  ASSERT_EQ(write(*wr, "xy"), noError);
  ASSERT_TRUE(wr->Close().ok());
  ASSERT_EQ(w.data.size(), 200u);
  // Index 78 is the first byte after the directory. readBack is given all 200 bytes, so the reader
  // must also find the directory through the header and not from the end of the data.
  EXPECT_EQ(w.data[12 + 2 + 64], 0xEE);
  const std::vector<Member> got = readBack(w.data);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data, "xy");
}

// The state table, one scripted run per row. Each step is an operation, its
// argument and the error it must give; after the script, steps that are
// still allowed show their effect through the bytes written.
struct Step {
  char op;  // 'C' Create, 'W' Write, 'X' Close
  std::string arg;
  std::error_code expect;
};

TEST(WriterStateTest, Transitions) {
  const std::string tooLong(MaxFileName + 1, 'n');
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<Member> members;  // as read back after the final Close
  };
  // The rows pair each kind of call with the states no member, member open and closed. Over-long
  // names in the refused steps also show the order of checks: on a closed Writer the answer is
  // errAlreadyClosed, not errNameTooLong.
  const Case cases[] = {
      {"no member: Write refused, Close finishes",
       {{'W', "abc", errFileNotOpen}, {'X', "", noError}},
       {}},
      {"no member: refused Create leaves no member open",
       {{'C', tooLong, errNameTooLong}, {'W', "abc", errFileNotOpen}, {'X', "", noError}},
       {}},
      {"with member: refused Create keeps the same member open",
       {{'C', "a", noError},
        {'W', "xy", noError},
        {'C', tooLong, errNameTooLong},
        {'W', "z", noError},
        {'X', "", noError}},
       {{"a", 12, 3, "xyz"}}},
      {"with member: Create opens the next member",
       {{'C', "a", noError}, {'W', "x", noError}, {'C', "b", noError},
        {'W', "y", noError}, {'X', "", noError}},
       {{"a", 12, 1, "x"}, {"b", 13, 1, "y"}}},
      {"closed: everything refused",
       {{'C', "a", noError},
        {'X', "", noError},
        {'C', "b", errAlreadyClosed},
        {'W', "x", errAlreadyClosed},
        {'X', "", errAlreadyClosed}},
       {{"a", 12, 0, ""}}},
      {"closed before any member",
       {{'X', "", noError}, {'W', "x", errAlreadyClosed}, {'C', tooLong, errAlreadyClosed}},
       {}},
  };
  for (const Case& c : cases) {
    FakeWriteSeeker w;
    auto wr = newWriter(&w);
    for (const Step& s : c.steps) {
      std::error_code got;
      // 99 is a count no step can produce, so finding 0 after a refused Write proves that the
      // count was stored and not left alone.
      std::size_t n = 99;
      switch (s.op) {
        case 'C': got = wr->Create(s.arg).code(); break;
        case 'W': got = write(*wr, s.arg, &n); break;
        default: got = wr->Close().code(); break;
      }
      EXPECT_EQ(got, s.expect) << c.what << ": " << s.op << " " << s.arg.substr(0, 8);
      if (s.op == 'W' && s.expect) {
        EXPECT_EQ(n, 0u) << c.what;
      }
    }
    // Every script reaches a successful Close, without which the reader would refuse the zero
    // header.
    const std::vector<Member> got = readBack(w.data);
    ASSERT_EQ(got.size(), c.members.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, c.members[i].name) << c.what;
      EXPECT_EQ(got[i].pos, c.members[i].pos) << c.what;
      EXPECT_EQ(got[i].len, c.members[i].len) << c.what;
      EXPECT_EQ(got[i].data, c.members[i].data) << c.what;
    }
  }
}

TEST(WriterStateTest, FailedCloseIsFinal) {
  FakeWriteSeeker w;
  auto wr = newWriter(&w);
  ASSERT_TRUE(wr->Create("a").ok());
  // Close has to go back to position 0 for the real header, so a failing seek stops it even though
  // the stream still takes writes.
  w.failSeek = true;
  EXPECT_EQ(wr->Close(), badSeek);
  // With the fault gone a retry could succeed, so the error that follows must come from the closed
  // state and not from the stream.
  w.failSeek = false;
  EXPECT_EQ(wr->Close(), errAlreadyClosed) << "no retry";
  EXPECT_EQ(wr->Create("b"), errAlreadyClosed);
  EXPECT_EQ(write(*wr, "x"), errAlreadyClosed);
}

TEST(WriterDestructorTest, AbandonsAnUnclosedArchive) {
  FakeWriteSeeker w;
  auto wr = newWriter(&w);
  ASSERT_TRUE(wr->Create("a").ok());
  ASSERT_EQ(write(*wr, "xyz"), noError);
  // Taken before the Writer is destroyed, so a write made by the destructor would raise the count.
  const int writes = w.writes;
  wr.reset();
  EXPECT_EQ(w.writes, writes) << "nothing more is written";
  EXPECT_EQ(str(w.data), std::string(12, '\0') + "xyz");
  std::unique_ptr<Reader> r;
  EXPECT_EQ(OpenReaderMemory(w.data, &r), errBadIdent) << "no reader takes it for complete";
}

TEST(WriterLimitTest, NameLength) {
  struct Case {
    std::size_t len;
    std::error_code expect;
  };
  for (const Case& c : {Case{0, noError}, Case{MaxFileName, noError},
                        Case{MaxFileName + 1, errNameTooLong}, Case{300, errNameTooLong}}) {
    FakeWriteSeeker w;
    auto wr = newWriter(&w);
    EXPECT_EQ(wr->Create(std::string(c.len, 'q')).code(), c.expect) << c.len;
    ASSERT_TRUE(wr->Close().ok());
    // A refused Create adds no member, so the archive still closes and reads back empty.
    EXPECT_EQ(readBack(w.data).size(), c.expect ? 0u : 1u) << c.len;
  }
}

TEST(WriterLimitTest, MaxFiles) {
  FakeWriteSeeker w;
  // The bytes are not needed here, only how many were accepted, so the check below uses the
  // stream's counter instead of its data.
  w.discard = true;
  auto wr = newWriter(&w);
  for (std::uint32_t i = 0; i < MaxFiles; ++i) {
    ASSERT_TRUE(wr->Create("m").ok()) << i;
  }
  EXPECT_EQ(wr->Create(std::string(MaxFileName + 1, 'n')), errNameTooLong)
      << "the name is tested before the count";
  EXPECT_EQ(wr->Create("one too many"), errTooManyFiles);
  const std::int64_t before = w.accepted;
  ASSERT_TRUE(wr->Close().ok());
  // Close sends one 64-byte entry per member and the 12 header bytes a second time. The members
  // are empty, so nothing else passes through.
  EXPECT_EQ(w.accepted - before, std::int64_t{64} * MaxFiles + 12);
}

// Pushes the archive to `offset` through a discarding stream, in large
// writes of one reusable buffer.
void fillTo(Writer& wr, std::int64_t offset, std::int64_t from = headerSize) {
  static const std::vector<unsigned char> block(1 << 24);
  while (from < offset) {
    const std::size_t step =
        static_cast<std::size_t>(std::min<std::int64_t>(offset - from, 1 << 24));
    std::size_t n = 0;
    ASSERT_TRUE(wr.Write(Bytes(block.data(), step), &n).ok());
    from += static_cast<std::int64_t>(n);
  }
}

TEST(WriterLimitTest, WriteUpToMaxOffset) {
  struct Case {
    const char* what;
    std::int64_t at;      // offset before the last write
    std::size_t size;     // size of the last write
    std::error_code expect;
  };
  // With 10 bytes of room a 10-byte write passes and an 11-byte one is refused. At the limit
  // itself an empty write is still accepted, because it does not move the end.
  const Case cases[] = {
      {"ends exactly at the limit", MaxOffset - 10, 10, noError},
      {"one byte past the limit", MaxOffset - 10, 11, errFileTooBig},
      {"at the limit, one more byte", MaxOffset, 1, errFileTooBig},
      {"at the limit, empty write", MaxOffset, 0, noError},
      {"half would fit, all refused", MaxOffset - 100, 200, errFileTooBig},
  };
  static const std::vector<unsigned char> buf(256);
  for (const Case& c : cases) {
    FakeWriteSeeker w;
    w.discard = true;
    auto wr = newWriter(&w);
    ASSERT_TRUE(wr->Create("big").ok());
    fillTo(*wr, c.at);
    const std::int64_t before = w.accepted;
    std::size_t n = 99;
    EXPECT_EQ(wr->Write(Bytes(buf.data(), c.size), &n).code(), c.expect) << c.what;
    if (c.expect) {
      EXPECT_EQ(n, 0u) << c.what;
      EXPECT_EQ(w.accepted, before) << c.what << ": nothing of a refused buffer";
    }
  }
}

TEST(WriterLimitTest, DirectoryMustEndByMaxOffset) {
  struct Case {
    const char* what;
    std::int64_t dataEnd;
    std::error_code expect;
  };
  // Two members need 2 * 64 = 128 bytes of directory. Data ending at MaxOffset - 128 leaves
  // exactly that much, and one more byte of data makes Close refuse.
  const Case cases[] = {
      {"directory ends exactly at the limit", MaxOffset - 2 * 64, noError},
      {"directory one byte past", MaxOffset - 2 * 64 + 1, errBadDirOfs},
      {"no room at all", MaxOffset, errBadDirOfs},
  };
  for (const Case& c : cases) {
    FakeWriteSeeker w;
    w.discard = true;
    auto wr = newWriter(&w);
    ASSERT_TRUE(wr->Create("a").ok());
    ASSERT_TRUE(wr->Create("b").ok());
    fillTo(*wr, c.dataEnd);
    const int writes = w.writes;
    EXPECT_EQ(wr->Close().code(), c.expect) << c.what;
    if (c.expect) {
      // The size check has to come before the first directory write; otherwise a refused Close
      // would already have added entries to the stream.
      EXPECT_EQ(w.writes, writes) << c.what << ": nothing written";
    }
    EXPECT_EQ(wr->Close(), errAlreadyClosed) << c.what;
  }
}

TEST(WriterFaultTest, NewWriterFailures) {
  {
    FakeWriteSeeker w;
    w.failSeek = true;
    std::unique_ptr<Writer> wr;
    EXPECT_EQ(NewWriter(&w, &wr), badSeek);
    EXPECT_EQ(wr, nullptr);
    // No write was attempted, which shows that moving to position 0 comes before the zero header
    // is written.
    EXPECT_EQ(w.writes, 0);
  }
  {
    FakeWriteSeeker w;
    w.failAt = 5;
    std::unique_ptr<Writer> wr;
    EXPECT_EQ(NewWriter(&w, &wr), noSpace);
    EXPECT_EQ(wr, nullptr);
    EXPECT_EQ(w.data.size(), 5u);
  }
}

TEST(WriterFaultTest, ShortWriteCountsAcceptedBytesAndIsNotSticky) {
  FakeWriteSeeker w;
  auto wr = newWriter(&w);
  ASSERT_TRUE(wr->Create("a").ok());
  // The limit counts from the start of the stream, so it includes the 12 header bytes: 3 of the 6
  // bytes fit.
  w.failAt = 12 + 3;
  std::size_t n = 0;
  EXPECT_EQ(write(*wr, "abcdef", &n), noSpace);
  EXPECT_EQ(n, 3u);
  w.failAt = std::numeric_limits<std::int64_t>::max();
  ASSERT_EQ(write(*wr, "XY"), noError) << "the member goes on after a failure";
  ASSERT_TRUE(wr->Create("b").ok());
  ASSERT_EQ(write(*wr, "z"), noError);
  ASSERT_TRUE(wr->Close().ok());
  const std::vector<Member> got = readBack(w.data);
  ASSERT_EQ(got.size(), 2u);
  // The three accepted bytes stay in the member and the next write follows them. That makes 5
  // bytes, so the second member starts at 12 + 5 = 17.
  EXPECT_EQ(got[0].data, "abcXY");
  EXPECT_EQ(got[1].pos, 17u);
}

TEST(WriterFaultTest, CloseFailuresLeaveWhatWasWritten) {
  // Archive before Close: 12 + "xyz" = 15 bytes; the directory is 64 bytes
  // at 15, the header 12 bytes at 0.
  struct Case {
    const char* what;
    std::int64_t failAt;
    bool failSeek;
    std::error_code expect;
    std::string expectStart;  // the first bytes of the stream afterwards
    std::size_t expectSize;
  };
  const std::string zeros(12, '\0');
  // A directory write cut after 10 bytes leaves 15 + 10 = 25 bytes. A failed seek comes after the
  // whole directory is out, so the size is already 15 + 64 = 79 while the header is still zero.
  const Case cases[] = {
      {"directory write fails part way", 15 + 10, false, noSpace, zeros, 25},
      {"seek fails", std::numeric_limits<std::int64_t>::max(), true, badSeek, zeros, 79},
      {"header write fails part way", 79 + 6, false, noSpace, "PACK" + le32(15).substr(0, 2) + std::string(6, '\0'), 79},
  };
  for (const Case& c : cases) {
    FakeWriteSeeker w;
    auto wr = newWriter(&w);
    ASSERT_TRUE(wr->Create("a").ok());
    ASSERT_EQ(write(*wr, "xyz"), noError);
    // Set only now, so that NewWriter, Create and Write succeed and the fault falls within Close.
    w.failAt = c.failAt;
    w.failSeek = c.failSeek;
    EXPECT_EQ(wr->Close().code(), c.expect) << c.what;
    EXPECT_EQ(str(w.data).substr(0, 12), c.expectStart) << c.what;
    EXPECT_EQ(w.data.size(), c.expectSize) << c.what;
    EXPECT_EQ(wr->Close(), errAlreadyClosed) << c.what;
  }
}

// A host file for CopyFrom, open for reading: `data` followed by `holes`
// zero bytes that take no disk space.
struct Source {
  platform::File file;
  platform::FileInfo info;
};

// Writes the file, then opens it again for reading, so that the copy starts at position 0 and info
// holds the final size. Passing a path used before replaces the contents of that file.
Source sourceFile(const std::string& p, const std::string& data, std::int64_t holes = 0) {
  Source src;
  EXPECT_TRUE(platform::File::create(p, &src.file).ok());
  std::size_t n = 0;
  EXPECT_TRUE(src.file.write(bytes(data), &n).ok());
  if (holes > 0) {
    // Bytes written past the end leave a hole behind them.
    EXPECT_TRUE(src.file.seek(static_cast<std::int64_t>(data.size()) + holes - 1).ok());
    // The one-byte view covers the literal's own terminating zero. Written at data.size() + holes
    // - 1, it makes the file end at exactly data.size() + holes: for no data and 98304 holes the
    // seek goes to 98303.
    EXPECT_TRUE(src.file.write(bytes(std::string_view("", 1)), &n).ok());
  }
  EXPECT_TRUE(platform::File::openRead(p, &src.file).ok());
  EXPECT_TRUE(src.file.stat(&src.info).ok());
  return src;
}

// The seed is fixed, so each run sees the same bytes and a shorter string is a prefix of a longer
// one. Unsigned arithmetic wraps by definition, which the multiplication depends on.
std::string pseudoRandom(std::size_t n) {
  std::string s(n, '\0');
  std::uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 23);
  }
  return s;
}

TEST(WriterCopyTest, ChunksThroughAStream) {
  // This is 100000 bytes: three full chunks and a last one of 1696, hence the four writes expected
  // below.
  const std::string data = pseudoRandom(3 * 32768 + 1696);
  const platform::testing::ScratchDir scratch;
  Source src = sourceFile(scratch.at("copy_chunks"), data);
  FakeWriteSeeker w;
  auto wr = newWriter(&w);
  ASSERT_TRUE(wr->Create("m").ok());
  const int before = w.writes;
  std::int64_t copied = 0;
  ASSERT_TRUE(wr->CopyFrom(src.file, src.info, &copied).ok());
  EXPECT_EQ(copied, static_cast<std::int64_t>(data.size()));
  EXPECT_EQ(w.writes - before, 4) << "one write per chunk of 32768 bytes";
  ASSERT_TRUE(wr->Close().ok());
  EXPECT_EQ(readBack(w.data)[0].data, data);
}

TEST(WriterCopyTest, RefusesTheChunkThatPassesMaxOffset) {
  constexpr std::int64_t chunk = 32768;
  struct Case {
    const char* what;
    std::int64_t room;  // bytes left below MaxOffset when the copy starts
    std::int64_t size;  // of the source file
    std::int64_t expectCopied;
    std::error_code expect;
  };
  // In the third row two chunks go through and leave 32767 bytes of room, so the third chunk of
  // 32768 is refused whole and the count stays at 65536. In the fourth the last chunk has 8 bytes
  // for 7 bytes of room.
  const Case cases[] = {
      {"fits exactly", 3 * chunk, 3 * chunk, 3 * chunk, noError},
      {"short last chunk fits exactly", 2 * chunk + 7, 2 * chunk + 7, 2 * chunk + 7, noError},
      {"third chunk one byte too long", 3 * chunk - 1, 3 * chunk, 2 * chunk, errFileTooBig},
      {"short last chunk one byte too long", 2 * chunk + 7, 2 * chunk + 8, 2 * chunk, errFileTooBig},
      {"no room for the first chunk", chunk - 1, 5 * chunk, 0, errFileTooBig},
      {"empty file at the limit", 0, 0, 0, noError},
  };
  const platform::testing::ScratchDir scratch;
  for (const Case& c : cases) {
    // The source is made only of holes, since the contents do not matter here; the size alone
    // decides where the chunks fall.
    Source src = sourceFile(scratch.at("copy_limit"), "", c.size);
    FakeWriteSeeker w;
    w.discard = true;
    auto wr = newWriter(&w);
    ASSERT_TRUE(wr->Create("big").ok());
    fillTo(*wr, MaxOffset - c.room);
    std::int64_t copied = -1;
    EXPECT_EQ(wr->CopyFrom(src.file, src.info, &copied).code(), c.expect) << c.what;
    EXPECT_EQ(copied, c.expectCopied) << c.what;
    // The header's 12 bytes count as accepted, so the stream's total equals the archive's offset:
    // where the copy began plus what it added.
    EXPECT_EQ(w.accepted, MaxOffset - c.room + c.expectCopied) << c.what;
  }
}

TEST(WriterCopyTest, InKernelCopyGivesTheSameBytes) {
  const platform::testing::ScratchDir scratch;
  const std::string p = scratch.at("copy_kernel.pak");
  // The sizes sit at and around the chunk length: nothing, one byte, exactly one chunk, one byte
  // more, and a file of many chunks with an odd tail.
  const std::vector<std::string> sources = {
      "", "x", pseudoRandom(32768), pseudoRandom(32769), pseudoRandom((1 << 20) + 123)};
  std::unique_ptr<Writer> wr;
  ASSERT_TRUE(OpenWriter(p, &wr).ok());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    Source src = sourceFile(scratch.at("copy_kernel_src"), sources[i]);
    ASSERT_TRUE(wr->Create(std::to_string(i)).ok());
    std::int64_t copied = 0;
    ASSERT_TRUE(wr->CopyFrom(src.file, src.info, &copied).ok()) << i;
    EXPECT_EQ(copied, static_cast<std::int64_t>(sources[i].size())) << i;
  }
  // A plain Write after the copies lands in the right place only if the file position and the
  // Writer's own offset both moved on by the copied amount.
  ASSERT_TRUE(wr->Create("after").ok());
  ASSERT_EQ(write(*wr, "tail"), noError) << "the stream position followed the copies";
  ASSERT_TRUE(wr->Close().ok());

  std::ifstream in(p, std::ios::binary);
  const std::vector<unsigned char> archive{std::istreambuf_iterator<char>(in),
                                           std::istreambuf_iterator<char>()};
  const std::vector<Member> got = readBack(archive);
  ASSERT_EQ(got.size(), sources.size() + 1);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of binary data.
    EXPECT_TRUE(got[i].data == sources[i]) << i;
  }
  EXPECT_EQ(got.back().data, "tail");
}

TEST(WriterCopyTest, FailuresAsThePlainLoopReportsThem) {
  const platform::testing::ScratchDir scratch;
  const std::string path = scratch.at("copy_fail");
  FakeWriteSeeker w;
  auto wr = newWriter(&w);
  std::int64_t copied = -1;
  Source early = sourceFile(path, "abc");
  EXPECT_EQ(wr->CopyFrom(early.file, early.info, &copied), errFileNotOpen);
  EXPECT_EQ(copied, 0);
  // With no member open an empty source still succeeds: no chunk is read, so nothing is handed to
  // Write that it could refuse.
  Source empty = sourceFile(scratch.at("copy_fail_empty"), "");
  EXPECT_TRUE(wr->CopyFrom(empty.file, empty.info, &copied).ok())
      << "nothing read, nothing written";

  ASSERT_TRUE(wr->Create("m").ok());
  // Room for two bytes after the header, so the three-byte copy ends with the stream's error and a
  // count of 2.
  w.failAt = 12 + 2;
  Source full = sourceFile(path, "abc");
  EXPECT_EQ(wr->CopyFrom(full.file, full.info, &copied), noSpace);
  EXPECT_EQ(copied, 2);

  Source closed = sourceFile(path, "abc");
  ASSERT_TRUE(closed.file.close().ok());
  EXPECT_TRUE(platform::testing::isOsError(wr->CopyFrom(closed.file, closed.info, &copied),
                                           "read", path,
                                           std::errc::bad_file_descriptor));
}

TEST(WriterCopyTest, CopiesToTheRealEndWhateverTheSizeSaid) {
  // The file grows between its status and its copy; a short read that does
  // not end at the size seen is not taken as the end.
  const platform::testing::ScratchDir scratch;
  Source src = sourceFile(scratch.at("copy_grown"), "abc");
  // The temporary stream is destroyed at the end of this statement, which puts the added bytes in
  // the file before the copy reads it. src.info still says 3 while the file now has 7.
  std::ofstream(scratch.at("copy_grown"), std::ios::app) << "defg";
  FakeWriteSeeker w;
  auto wr = newWriter(&w);
  ASSERT_TRUE(wr->Create("m").ok());
  std::int64_t copied = 0;
  ASSERT_TRUE(wr->CopyFrom(src.file, src.info, &copied).ok());
  EXPECT_EQ(copied, 7);
}

// gtest builds a new fixture object for each test, so each one gets its own scratch directory and
// file names cannot clash between tests.
class OpenWriterTest : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return scratch_.at(name); }

  static std::vector<unsigned char> contents(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  const platform::testing::ScratchDir scratch_;
};

TEST_F(OpenWriterTest, WritesAndClosesItsFile) {
  const std::string p = path("writer_open.pak");
  std::ofstream(p) << "an older and much longer file that must be truncated";
  // A count of 0 is taken to mean that descriptors cannot be counted on this host, and the checks
  // that depend on it are then skipped.
  const std::size_t before = openDescriptorCount();
  std::unique_ptr<Writer> wr;
  ASSERT_TRUE(OpenWriter(p, &wr).ok());
  ASSERT_NE(wr->file(), nullptr);
  if (before != 0) {
    EXPECT_EQ(openDescriptorCount(), before + 1);
  }
  // The old text is gone and the zero header is already visible in the file before any member
  // exists.
  EXPECT_EQ(contents(p), std::vector<unsigned char>(12, 0));
  ASSERT_TRUE(wr->Create("m").ok());
  ASSERT_EQ(write(*wr, "data"), noError);
  ASSERT_TRUE(wr->Close().ok());
  if (before != 0) {
    EXPECT_EQ(openDescriptorCount(), before);
  }

  std::unique_ptr<ReadCloser> rc;
  ASSERT_TRUE(OpenReader(p, &rc).ok());
  ASSERT_EQ(rc->File().size(), 1u);
  EXPECT_EQ(rc->File()[0].Name(), "m");
  EXPECT_EQ(contents(p).size(), 12u + 4 + 64);
}

TEST_F(OpenWriterTest, DestructionClosesTheFileAndLeavesTheArchiveUnfinished) {
  const std::string p = path("writer_dropped.pak");
  // Listing the directory takes a descriptor of its own, which appears in both counts and so
  // cancels out in the comparison. This relies on the host providing /proc/self/fd.
  auto openFiles = [] {
    const std::filesystem::directory_iterator fds("/proc/self/fd");
    return std::distance(begin(fds), end(fds));
  };
  const auto filesBefore = openFiles();
  {
    std::unique_ptr<Writer> wr;
    ASSERT_TRUE(OpenWriter(p, &wr).ok());
    ASSERT_TRUE(wr->Create("m").ok());
    ASSERT_EQ(write(*wr, "data"), noError);
  }
  EXPECT_EQ(openFiles(), filesBefore) << "the archive file is closed";
  const std::vector<unsigned char> got = contents(p);
  // The member's data did reach the file, but neither directory nor header followed it, and the
  // zero ident makes OpenReader refuse the file.
  EXPECT_EQ(std::string(got.begin(), got.end()), std::string(12, '\0') + "data");
  std::unique_ptr<ReadCloser> rc;
  EXPECT_EQ(OpenReader(p, &rc), errBadIdent);
}

TEST_F(OpenWriterTest, CreateFailureNamesThePath) {
  std::unique_ptr<Writer> wr;
  Error err = OpenWriter("/nonexistent/w.pak", &wr);
  EXPECT_TRUE(platform::testing::isOsError(err, "open", "/nonexistent/w.pak",
                                           std::errc::no_such_file_or_directory));
  EXPECT_EQ(wr, nullptr);
}

TEST_F(OpenWriterTest, NewWriterFailureClosesTheFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no device that refuses every write";
#endif
  // /dev/full accepts the open and refuses every write.
  const std::size_t before = openDescriptorCount();
  // Opening succeeds here and writing the zero header fails, so the Writer is never handed out and
  // the file must be closed on the way back. The unchanged descriptor count shows that it was.
  std::unique_ptr<Writer> wr;
  Error err = OpenWriter("/dev/full", &wr);
  EXPECT_EQ(err.message(), "write /dev/full: no space left on device");
  EXPECT_EQ(wr, nullptr);
  EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(OpenWriterTest, FinishErrorWinsOverCloseError) {
  const std::string p = path("writer_badfd.pak");
  std::unique_ptr<Writer> wr;
  ASSERT_TRUE(OpenWriter(p, &wr).ok());
  ASSERT_TRUE(wr->Create("a").ok());
  // Pull the descriptor away: the directory write fails and so does the
  // close; the first failure is the one reported.
  platform::testing::loseDescriptor(*wr->file());
  Error err = wr->Close();
  // The operation name tells the two failures apart: "write" comes from finishing the archive,
  // whereas an error from closing the file would carry another name.
  EXPECT_TRUE(platform::testing::isOsError(err, "write", p, std::errc::bad_file_descriptor));
  EXPECT_EQ(wr->Close(), errAlreadyClosed);
}

}  // namespace
}  // namespace pak999999
