/*
 * Builds small PAK archives byte by byte and checks how they open, how their members are found,
 * read and copied, and which error wins when a layout or a read is bad. The helpers encode headers
 * and entries without validating them, so a test can state a layout the reader has to refuse. The
 * bytes then reach a Reader through a fake source, straight from memory or through a file in a
 * scratch directory. A Reader only refers to its source, so bytes and source must outlive the
 * member reads. Positions count from the start of the archive, which puts the first byte after the
 * header at 12.
 */
#include "pak999999/reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/fake_io.h"
#include "platform/testing/os_error.h"
#include "platform/testing/scratch_dir.h"

namespace pak999999 {
namespace {

using base::MutableBytes;
using base::StreamErrc;
using base::testing::FakeReaderAt;

// A directory entry as a test states it. pos is absolute, not relative to the data, and neither
// number is checked, so an entry may point past the end of the archive or beyond the format's
// limits.
struct Entry {
  std::string name;
  std::uint32_t pos;
  std::uint32_t len;
};

std::vector<unsigned char> header(std::uint32_t ident, std::uint32_t dirofs,
                                  std::uint32_t dirlen) {
  std::vector<unsigned char> out(headerSize);
  pakHeader{ident, dirofs, dirlen}.encode(out.data());
  return out;
}

// Adds one 64-byte entry at the end of out. It leaves the header alone, so the Dirlen given to
// header() has to count every entry appended: too small and the last ones are not read, too large
// and opening meets the end of the file.
void appendEntry(std::vector<unsigned char>* out, const Entry& e) {
  pakEntry raw;
  // A name of 56 bytes fills the field and leaves no NUL; a longer one is cut to 56 without
  // notice.
  std::memcpy(raw.Name.data(), e.name.data(), std::min(e.name.size(), MaxFileName));
  raw.Filepos = e.pos;
  raw.Filelen = e.len;
  // The old size is kept as an index, not a pointer, because resize may move the vector's storage.
  const std::size_t at = out->size();
  out->resize(at + entrySize);
  raw.encode(out->data() + at);
}

// data placed right after the header, then the directory.
std::vector<unsigned char> archive(const std::string& data,
                                   const std::vector<Entry>& entries) {
  // With data "xyz" the directory starts at 12 + 3 = 15, and a member holding all of the data has
  // position 12.
  const auto dirofs = static_cast<std::uint32_t>(headerSize + data.size());
  auto out = header(pakIdent, dirofs, static_cast<std::uint32_t>(entries.size() * entrySize));
  out.insert(out.end(), data.begin(), data.end());
  for (const Entry& e : entries) appendEntry(&out, e);
  return out;
}

// Collects a member through a buffer of 7 bytes, so longer members take several reads and the
// reader's own position is exercised. Any error ends the loop, not just the end of the member, so
// a failed read shows up only as missing bytes.
std::string readAll(const File& f) {
  base::SectionReader m = f.Open();
  std::string out;
  unsigned char buf[7];
  for (;;) {
    std::size_t n = 0;
    Error err = m.read(buf, &n);
    // Appended before the error is looked at, since a read may deliver its last bytes together
    // with the error.
    out.append(buf, buf + n);
    if (err) break;
  }
  return out;
}

std::error_code initError(const std::vector<unsigned char>& bytes) {
  FakeReaderAt src(bytes);
  Reader r;
  return r.init(&src, static_cast<std::int64_t>(bytes.size())).code();
}

std::vector<unsigned char> concat(std::vector<unsigned char> a,
                                  const std::vector<unsigned char>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The directory directly follows the header, which makes a file of 12 + 64 = 76 bytes with no
// member data.
std::vector<unsigned char> oneEntryDir(const Entry& e) {
  std::vector<unsigned char> out = header(pakIdent, 12, 64);
  appendEntry(&out, e);
  return out;
}

// Rows with two faults pin the order of the checks: ident, directory length, count, directory
// offset, then the entries one by one, length before position. Changing that order in Reader::init
// or addEntry changes which error callers see.
TEST(ReaderInitTest, MalformedArchives) {
  const std::uint32_t maxDirlen = 64u * MaxFiles;
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    std::error_code expect;
  };
  auto truncated = [](std::vector<unsigned char> v, std::size_t n) {
    v.resize(n);
    return v;
  };
  // These are 12 + 2 * 64 = 140 bytes. Cut by one, 63 bytes of the second entry remain and the
  // result is unexpectedEof; cut by 64, the file ends exactly between entries and the result is
  // plain eof.
  const std::vector<unsigned char> twoEntries =
      archive("", {{"a", 0, 0}, {"b", 0, 0}});
  // Two lengths are easy to confuse: 0xFFFFFFFF leaves 63 when divided by 64 and fails as a bad
  // length, while 0xFFFFFFC0 divides evenly into 67108863 entries and gets as far as the count
  // check.
  const Case cases[] = {
      {"empty file", {}, StreamErrc::eof},
      {"one byte", {'P'}, StreamErrc::unexpectedEof},
      {"PACK alone", base::testing::bytesOf("PACK"), StreamErrc::unexpectedEof},
      {"eleven bytes", truncated(header(pakIdent, 12, 0), 11), StreamErrc::unexpectedEof},
      {"bad ident", header(0x4B434151, 12, 0), errBadIdent},
      {"bad ident hides bad length", header(0, 12, 100), errBadIdent},
      {"dirlen 100", header(pakIdent, 12, 100), errBadDirLen},
      {"huge odd dirlen", header(pakIdent, 0xFFFFFFFF, 0xFFFFFFFF), errBadDirLen},
      {"one entry too many", header(pakIdent, 12, maxDirlen + 64), errTooManyFiles},
      {"largest multiple of 64", header(pakIdent, 0, 0xFFFFFFC0), errTooManyFiles},
      {"directory one byte past limit", header(pakIdent, MaxOffset - 64 + 1, 64), errBadDirOfs},
      {"directory at the limit, beyond the file", header(pakIdent, MaxOffset - 64, 64), StreamErrc::eof},
      {"directory beyond the file", header(pakIdent, 1000, 64), StreamErrc::eof},
      {"directory cut inside an entry", truncated(twoEntries, twoEntries.size() - 1), StreamErrc::unexpectedEof},
      {"directory cut at an entry boundary", truncated(twoEntries, twoEntries.size() - 64), StreamErrc::eof},
      {"filelen 2^31", oneEntryDir({"a", 0, 0x80000000}), errBadFileLen},
      {"filepos past the limit", oneEntryDir({"a", 1, MaxOffset}), errBadFilePos},
      {"filelen and filepos both bad: length first", oneEntryDir({"a", 0xFFFFFFFF, 0xFFFFFFFF}), errBadFileLen},
      {"first bad entry hides a later one",
       concat(concat(header(pakIdent, 12, 128), {}), [] {
         std::vector<unsigned char> v;
         // Position 1 is already too far here, because a length of MaxOffset leaves room only for
         // position 0.
         appendEntry(&v, {"a", 1, MaxOffset});
         appendEntry(&v, {"b", 0, 0x80000000});
         return v;
       }()),
       errBadFilePos},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(initError(c.bytes), c.expect) << c.what;
    std::unique_ptr<Reader> r;
    EXPECT_EQ(OpenReaderMemory(c.bytes, &r), c.expect) << c.what << " (memory)";
    // The out pointer is assigned only after init succeeds, so a refused archive leaves it null.
    EXPECT_EQ(r, nullptr) << c.what;
  }
}

// Opening checks numbers against the format's limits, not against the file's size or each other.
// Overlapping regions and members outside the file are therefore accepted, and a missing member
// shows only when it is read.
TEST(ReaderInitTest, AcceptedOddLayouts) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    std::size_t members;
  };
  const Case cases[] = {
      {"empty archive", header(pakIdent, 12, 0), 0},
      {"no members, dirofs at the limit", header(pakIdent, MaxOffset, 0), 0},
      {"no members, trailing bytes", concat(header(pakIdent, 5, 0), {1, 2, 3}), 0},
      {"directory over the header", [] {
         // The directory starts at 0: its one entry's name field begins with
         // the header itself.
         std::vector<unsigned char> v = header(pakIdent, 0, 64);
         // Zero padding brings the file to exactly one entry. Bytes 56 to 63, the entry's position
         // and length, fall in the padding, so both are 0 and pass the checks.
         v.resize(64);
         return v;
       }(), 1},
      {"filelen at the limit", oneEntryDir({"a", 0, MaxOffset}), 1},
      {"member beyond the file", oneEntryDir({"a", 1000, 10}), 1},
  };
  for (const Case& c : cases) {
    FakeReaderAt src(c.bytes);
    Reader r;
    Error err = r.init(&src, static_cast<std::int64_t>(c.bytes.size()));
    EXPECT_TRUE(err.ok()) << c.what << ": " << err.message();
    EXPECT_EQ(r.File().size(), c.members) << c.what;
    std::unique_ptr<Reader> m;
    err = OpenReaderMemory(c.bytes, &m);
    ASSERT_TRUE(err.ok()) << c.what << " (memory): " << err.message();
    EXPECT_EQ(m->File().size(), c.members) << c.what << " (memory)";
  }
}

// Offset and length add up to exactly MaxOffset, the largest sum allowed. No room is left in the
// 12-byte file, so readDirectory reserves no member slots before its first read meets the end.
TEST(ReaderInitTest, MaxFilesDirectoryPassesCountTest) {
  // Count and offset tests pass; the directory lies beyond the file.
  EXPECT_EQ(initError(header(pakIdent, MaxOffset - 64u * MaxFiles, 64u * MaxFiles)),
            StreamErrc::eof);
}

TEST(ReaderInitTest, NamesAreCutAtTheFirstNul) {
  std::vector<unsigned char> bytes = header(pakIdent, 12, 4 * 64);
  appendEntry(&bytes, {std::string(56, 'n'), 0, 0});
  appendEntry(&bytes, {"", 0, 0});
  // The explicit length keeps the bytes after the NUL; a plain literal would stop at "ab" and test
  // nothing.
  appendEntry(&bytes, {std::string("ab\0cd", 5), 0, 0});
  appendEntry(&bytes, {"Maps\\E1M1.bsp", 0, 0});
  FakeReaderAt src(bytes);
  Reader r;
  ASSERT_TRUE(r.init(&src, static_cast<std::int64_t>(bytes.size())).ok());
  ASSERT_EQ(r.File().size(), 4u);
  EXPECT_EQ(r.File()[0].Name(), std::string(56, 'n'));
  EXPECT_EQ(r.File()[1].Name(), "");
  EXPECT_EQ(r.File()[2].Name(), "ab");
  EXPECT_EQ(r.File()[3].Name(), "Maps\\E1M1.bsp");
}

TEST(ReaderInitTest, ReadFailureIsPassedOnUnchanged) {
  auto bytes = archive("xyz", {{"a", 12, 3}});
  // The directory starts at 15, so 0 and 5 fail within the header, 15 at the first directory byte
  // and 20 inside the entry. A partial read must not turn the system's error into unexpectedEof.
  for (std::int64_t failAt : {0, 5, 15, 20}) {
    FakeReaderAt src(bytes);
    src.failAt = failAt;
    Reader r;
    Error err = r.init(&src, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(err, std::error_code(EIO, std::generic_category())) << failAt;
  }
}

TEST(ReaderInitTest, EntryCheckedBeforeALaterReadFailure) {
  // Entry 0 is bad; the read of entry 1 fails. Entry 0's error wins, as it
  // would if every entry were read on its own.
  std::vector<unsigned char> bytes = header(pakIdent, 12, 128);
  appendEntry(&bytes, {"a", 0, 0x80000000});
  appendEntry(&bytes, {"b", 0, 0});
  FakeReaderAt src(bytes);
  // Offset 86 lets the block read return 74 bytes: entry 0 whole and ten bytes of entry 1.
  // readDirectory checks the whole entry before it looks at the read error.
  src.failAt = 12 + 64 + 10;
  Reader r;
  EXPECT_EQ(r.init(&src, static_cast<std::int64_t>(bytes.size())), errBadFileLen);
}

TEST(ReaderInitTest, LargeDirectorySpanningManyBlocks) {
  std::vector<Entry> entries;
  for (std::uint32_t i = 0; i < 10000; ++i) {
    // Positions cycle through 12, 13 and 14, so a member's content depends on its index: 9998 % 3
    // is 2, which gives position 14 and "c".
    entries.push_back({std::string("m").append(std::to_string(i)), 12 + i % 3, 1});
  }
  auto bytes = archive("abc", entries);
  FakeReaderAt src(bytes);
  Reader r;
  ASSERT_TRUE(r.init(&src, static_cast<std::int64_t>(bytes.size())).ok());
  ASSERT_EQ(r.File().size(), 10000u);
  EXPECT_EQ(r.File()[9999].Name(), "m9999");
  EXPECT_EQ(readAll(r.File()[9998]), "c");
  // Blocks of 4096, 4096 and 1808 entries take three reads; the rest of the allowance covers the
  // header and the one member read above. One read per entry would need 10000.
  EXPECT_LT(src.reads, 10) << "the directory is read in blocks";
}

TEST(MemberReaderTest, ExactBytesIndependentReaders) {
  auto bytes = archive("hello world", {{"a", 12, 5}, {"b", 18, 5}, {"c", 12, 11}});
  FakeReaderAt src(bytes);
  Reader r;
  ASSERT_TRUE(r.init(&src, static_cast<std::int64_t>(bytes.size())).ok());
  base::SectionReader a = r.File()[0].Open();
  base::SectionReader c = r.File()[2].Open();
  unsigned char buf[3];
  std::size_t n = 0;
  ASSERT_TRUE(a.read(buf, &n).ok());
  // Both members start at 12. If the two readers shared a position, this read would return "lo "
  // instead of "hel".
  ASSERT_TRUE(c.read(buf, &n).ok());
  EXPECT_EQ(std::string(buf, buf + n), "hel") << "c is not moved by a";
  EXPECT_EQ(readAll(r.File()[1]), "world");
  EXPECT_EQ(readAll(r.File()[2]), "hello world") << "a fresh reader each time";
}

TEST(MemberReaderTest, MemberPastTheEndDeliversWhatExists) {
  // "xyz" sits at 12..14; the directory follows. A member from 13 of length
  // 1000 runs off the end of the file.
  auto bytes = archive("xyz", {{"a", 13, 1000}, {"b", 5000, 10}, {"c", 5000, 0}});
  FakeReaderAt src(bytes);
  Reader r;
  ASSERT_TRUE(r.init(&src, static_cast<std::int64_t>(bytes.size())).ok());
  const std::string a = readAll(r.File()[0]);
  // The file has 12 + 3 + 3 * 64 = 207 bytes, so 194 remain from 13: "yz" and then the directory
  // itself. Only the end of the archive stops a member, not the start of the directory.
  EXPECT_EQ(a.size(), bytes.size() - 13);
  EXPECT_EQ(a.substr(0, 2), "yz");
  EXPECT_EQ(readAll(r.File()[1]), "");
  EXPECT_EQ(readAll(r.File()[2]), "");
}

TEST(FindTest, FirstExactMatchInDirectoryOrder) {
  const std::string longName(MaxFileName, 'n');
  auto bytes = archive("abcdef", {{"maps/e1m1.bsp", 12, 1},
                                  {"a", 13, 1},
                                  {"", 14, 1},
                                  {"a", 15, 1},
                                  {longName, 16, 2}});
  std::unique_ptr<Reader> r;
  ASSERT_TRUE(OpenReaderMemory(bytes, &r).ok());
  struct Case {
    std::string name;
    int index;  // -1: not found
  };
  const Case cases[] = {
      {"maps/e1m1.bsp", 0},
      {"a", 1},  // the first of two members named "a"
      {"", 2},
      {longName, 4},
      {"A", -1},  // no case folding
      {"maps/e1m1", -1},
      {"maps/e1m1.bsp/", -1},
      {std::string("a\0", 2), -1},  // stored names end at their first NUL
      {longName + "x", -1},
      {"b", -1},
  };
  for (const Case& c : cases) {
    const File* f = r->Find(c.name);
    if (c.index < 0) {
      EXPECT_EQ(f, nullptr) << c.name;
    } else {
      // Comparing addresses tells the two members named "a" apart, which comparing names could
      // not, and shows that Find returns a pointer into the Reader's own list.
      EXPECT_EQ(f, &r->File()[static_cast<std::size_t>(c.index)]) << c.name;
    }
  }
}

TEST(FindTest, EmptyArchiveFindsNothing) {
  std::unique_ptr<Reader> r;
  ASSERT_TRUE(OpenReaderMemory(header(pakIdent, 12, 0), &r).ok());
  EXPECT_EQ(r->Find(""), nullptr);
}

TEST(ReadTest, BoundedByTheMemberAndTheBuffer) {
  // "hello" at 12..16 and "world" at 17..21, then the directory at 22;
  // "tail" runs from 20 past the end of the file, "gone" lies beyond it.
  const auto bytes = archive("helloworld", {{"hello", 12, 5},
                                            {"world", 17, 5},
                                            {"empty", 17, 0},
                                            {"gone", 5000, 3},
                                            {"tail", 20, 1000}});
  // The file has 12 + 10 + 5 * 64 = 342 bytes, so 322 of the 1000 claimed by "tail" exist. A
  // buffer of 2 is filled and gives no error; a buffer of 1000 gets 322 bytes and unexpectedEof.
  const std::size_t toTheEnd = bytes.size() - 20;
  struct Case {
    const char* member;
    std::size_t bufSize;
    std::size_t stored;
    std::string prefix;  // of the bytes stored
    std::error_code err;
  };
  const Case cases[] = {
      {"hello", 5, 5, "hello", {}},
      {"hello", 3, 3, "hel", {}},      // a smaller buffer gets the beginning
      {"world", 64, 5, "world", {}},   // never more than the member
      {"empty", 8, 0, "", {}},
      {"empty", 0, 0, "", {}},
      {"gone", 3, 0, "", StreamErrc::eof},  // nothing of it exists
      {"gone", 0, 0, "", {}},
      {"tail", 2, 2, "ld", {}},
      {"tail", 1000, toTheEnd, "ld", StreamErrc::unexpectedEof},
  };
  std::unique_ptr<Reader> r;
  ASSERT_TRUE(OpenReaderMemory(bytes, &r).ok());
  for (const Case& c : cases) {
    const File* f = r->Find(c.member);
    ASSERT_NE(f, nullptr) << c.member;
    // Bytes beyond what Read reports keep their marker.
    std::vector<unsigned char> buf(c.bufSize + 16, '#');
    // No row expects 99, so a Read that leaves the count unset is noticed.
    std::size_t n = 99;
    Error err = f->Read(MutableBytes(buf.data(), c.bufSize), &n);
    EXPECT_EQ(err, c.err) << c.member << " into " << c.bufSize;
    // Has to stop the test on a mismatch, because n is used below as an offset into buf.
    ASSERT_EQ(n, c.stored) << c.member << " into " << c.bufSize;
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(c.prefix.size())),
              c.prefix)
        << c.member;
    // Covers the unused part of the buffer handed to Read as well as the 16 bytes behind it.
    EXPECT_EQ(std::count(buf.begin() + static_cast<std::ptrdiff_t>(n), buf.end(), '#'),
              static_cast<std::ptrdiff_t>(buf.size() - n))
        << c.member << " into " << c.bufSize << ": stored past the bytes it reported";
  }
}

TEST(ReadTest, ReadFailureIsPassedOn) {
  auto bytes = archive("hello", {{"h", 12, 5}});
  FakeReaderAt src(bytes);
  Reader r;
  ASSERT_TRUE(r.init(&src, static_cast<std::int64_t>(bytes.size())).ok());
  // Set only after init, which must succeed first. Offset 15 lies three bytes into the member at
  // 12 to 16, so the bytes before the failure are still stored and counted.
  src.failAt = 15;
  unsigned char buf[5];
  std::size_t n = 0;
  EXPECT_EQ(r.File()[0].Read(buf, &n), std::error_code(EIO, std::generic_category()));
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(std::string(buf, buf + 3), "hel");
}

TEST(OpenReaderMemoryTest, ReadsTheCallersBytesInPlace) {
  auto bytes = archive("abc", {{"x", 12, 3}});
  std::unique_ptr<Reader> r;
  ASSERT_TRUE(OpenReaderMemory(bytes, &r).ok());
  EXPECT_EQ(r->size(), static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(readAll(r->File()[0]), "abc");
  // Assigning an element leaves the vector's storage in place, so the view held by the Reader
  // still points at it. Index 13 is the member's second byte.
  bytes[13] = 'B';  // nothing was copied: members see the caller's bytes
  EXPECT_EQ(readAll(r->File()[0]), "aBc");
}

TEST(OpenReaderTest, MissingFileNamesThePath) {
  std::unique_ptr<ReadCloser> rc;
  Error err = OpenReader("/nonexistent/x.pak", &rc);
  EXPECT_TRUE(platform::testing::isOsError(err, "open", "/nonexistent/x.pak",
                                           std::errc::no_such_file_or_directory));
  EXPECT_EQ(rc, nullptr);
}

TEST(OpenReaderTest, CloseTwiceFails) {
  const platform::testing::ScratchDir scratch;
  const std::string path = scratch.at("reader_close.pak");
  {
    platform::File f;
    ASSERT_TRUE(platform::File::create(path, &f).ok());
    auto bytes = archive("abc", {{"a", 12, 3}});
    std::size_t n = 0;
    ASSERT_TRUE(f.write(bytes, &n).ok());
    ASSERT_TRUE(f.close().ok());
  }
  std::unique_ptr<ReadCloser> rc;
  ASSERT_TRUE(OpenReader(path, &rc).ok());
  EXPECT_EQ(readAll(rc->File()[0]), "abc");
  EXPECT_TRUE(rc->Close().ok());
  EXPECT_EQ(rc->Close(), std::error_code(EBADF, std::generic_category()));
  unsigned char buf[1];
  std::size_t n = 0;
  // Open succeeds even on a closed archive, since it only sets up a range; the closed file shows
  // at the first read.
  base::SectionReader m = rc->File()[0].Open();
  EXPECT_EQ(m.read(buf, &n), std::error_code(EBADF, std::generic_category()));
  EXPECT_EQ(rc->File()[0].Read(buf, &n), std::error_code(EBADF, std::generic_category()));
}

// The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
// closed before the function returns.
void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::string fileContents(const std::string& path) {
  platform::File f;
  std::int64_t size = 0;
  EXPECT_TRUE(platform::File::openRead(path, &f).ok());
  EXPECT_TRUE(f.size(&size).ok());
  std::string s(static_cast<std::size_t>(size), '\0');
  std::size_t n = 0;
  EXPECT_TRUE(f.readAt({reinterpret_cast<unsigned char*>(s.data()), s.size()}, 0, &n).ok());
  return s;
}

// Members copied into a real file, where the kernel does the bulk: inside
// the archive, crossing its end, past it, empty, and large enough to span
// many chunks. The output's position moves on, so copies follow each other.
TEST(CopyMemberTest, SameBytesAndEndsAsAPlainCopy) {
  std::string big(3 * 32768 + 5, '\0');
  // i * 7 alone repeats every 256 bytes, so a piece of 32768 bytes copied twice or left out would
  // look the same; the slowly growing i / 251 makes such pieces differ.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  const std::string data = "hello" + big;
  // Worked out before the archive exists, because two kinds of entry need positions relative to
  // its end. The factor 6 must match the number of entries below; the assertion after them checks
  // it.
  const auto end = static_cast<std::uint32_t>(headerSize + data.size() + 6 * entrySize);
  const auto bytes = archive(data, {{"hello", 12, 5},
                                    {"big", 17, static_cast<std::uint32_t>(big.size())},
                                    {"empty", 12, 0},
                                    {"crossing", end - 10, 30},
                                    {"past", end + 100, 4},
                                    {"empty past", end + 100, 0}});
  ASSERT_EQ(bytes.size(), end);
  const platform::testing::ScratchDir scratch;
  const std::string archivePath = scratch.at("copy_member.pak");
  writeFile(archivePath, bytes);
  struct Case {
    std::string want;
    std::error_code err;
  };
  // Matched to the entries by index. "crossing" starts 10 bytes before the end and claims 30, so
  // the last 10 bytes of the directory are written before eof is reported. "past" wants 4 bytes
  // that do not exist and gets eof, while "empty past" wants none and succeeds.
  const Case cases[] = {
      {"hello", {}},
      {big, {}},
      {"", {}},
      {std::string(bytes.end() - 10, bytes.end()), StreamErrc::eof},
      {"", StreamErrc::eof},
      {"", {}},
  };
  std::unique_ptr<ReadCloser> rc;
  ASSERT_TRUE(OpenReader(archivePath, &rc).ok());
  const std::string outPath = scratch.at("copy_member.out");
  platform::File out;
  ASSERT_TRUE(platform::File::create(outPath, &out).ok());
  std::string written;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const File& f = rc->File()[i];
    std::int64_t copied = -1;
    EXPECT_EQ(rc->CopyMember(f, out, &copied), cases[i].err) << f.Name();
    EXPECT_EQ(copied, static_cast<std::int64_t>(cases[i].want.size())) << f.Name();
    written += cases[i].want;
  }
  // Compared inside EXPECT_TRUE, so a mismatch does not print nearly 100 KB of binary text.
  EXPECT_TRUE(fileContents(outPath) == written);
}

TEST(CopyMemberTest, FailuresAsAPlainCopyReportsThem) {
  const platform::testing::ScratchDir scratch;
  const std::string archivePath = scratch.at("copy_member_fail.pak");
  writeFile(archivePath, archive("abc", {{"a", 12, 3}}));
  std::unique_ptr<ReadCloser> rc;
  ASSERT_TRUE(OpenReader(archivePath, &rc).ok());
  std::int64_t copied = -1;
#ifndef _WIN32
  // A device that takes the open and refuses every write; Windows has none.
  platform::File full;
  ASSERT_TRUE(platform::File::create("/dev/full", &full).ok());
  EXPECT_EQ(rc->CopyMember(rc->File()[0], full, &copied).message(),
            "write /dev/full: no space left on device");
  EXPECT_EQ(copied, 0);
#endif
  platform::File out;
  ASSERT_TRUE(platform::File::create(scratch.at("copy_member_fail.out"), &out).ok());
  // The output is still open, so the failure can come only from the reading side, and the error
  // has to name the archive's path, not the output's.
  ASSERT_TRUE(rc->Close().ok());
  EXPECT_TRUE(platform::testing::isOsError(rc->CopyMember(rc->File()[0], out, &copied), "read",
                                           archivePath, std::errc::bad_file_descriptor));
  EXPECT_EQ(copied, 0);
}

}  // namespace
}  // namespace pak999999
