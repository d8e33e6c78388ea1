/*
 * Checks the lexical path functions against tables of inputs and exact results, one loop to a
 * table. Every call names its style, so the default taken from the host decides nothing and both
 * sets of rules run on any host. Results are compared byte for byte, which pins separators and
 * volumes as well as elements. The checks are EXPECTs, so a wrong row does not stop the rows after
 * it.
 */
#include "base/path.h"

#include <gtest/gtest.h>

namespace quarnel::base {
namespace {

constexpr PathStyle posix = PathStyle::posix;
constexpr PathStyle windows = PathStyle::windows;

TEST(PathTest, Clean) {
  // Backslashes and drive letters are ordinary characters in posix: "a\b/.." is one element and
  // its removal, leaving ".". "//s/h/.." holds no share, so the doubled slash collapses and only h
  // is removed, giving "/s".
  const std::pair<std::string, std::string> cases[] = {
      {"", "."},          {".", "."},         {"/", "/"},
      {"//", "/"},        {"a", "a"},         {"a/", "a"},
      {"a//b/./c", "a/b/c"},                  {"./a", "a"},
      {"a/..", "."},      {"a/../..", ".."},  {"../../a", "../../a"},
      {"a/../../b", "../b"},                  {"/..", "/"},
      {"/../a/..", "/"},  {"/a/b/../../..", "/"},
      {"...", "..."},     {"..a/b..", "..a/b.."},
      {"a/.../..", "a"},  {"out/./x/", "out/x"},
      {"a\\b/..", "."},   {"c:/x", "c:/x"},   {"//s/h/..", "/s"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(cleanPath(in, posix), want) << in;
}

TEST(PathTest, JoinAndParent) {
  struct Case {
    std::string dir, name, join;
  };
  // In posix a separator is added even after an existing one: "out/" and "a" first make "out//a",
  // and cleaning folds the pair.
  const Case joins[] = {
      {"out", "a/b", "out/a/b"}, {"out/", "a", "out/a"},
      {"./out/.", "a", "out/a"}, {".", "a", "a"},
      {"", "a/b", "a/b"},        {"out", "", "out"},
      {"", "", ""},              {"/", "a", "/a"},
      {"..", "a", "../a"},       {"Out//X", "y", "Out/X/y"},
      {"c:", "a", "c:/a"},
  };
  for (const Case& c : joins) {
    EXPECT_EQ(joinPath(c.dir, c.name, posix), c.join) << c.dir << " + " << c.name;
  }
  // The cut falls after the last separator, so a trailing one means an empty last element: "a/b/"
  // gives "a/b", not "a".
  const std::pair<std::string, std::string> parents[] = {
      {"out/a/b", "out/a"}, {"a", "."},    {"/a", "/"},
      {"a/b/", "a/b"},      {"a//b", "a"}, {"", "."},
      {"a\\b", "."},
  };
  for (const auto& [in, want] : parents) EXPECT_EQ(parentPath(in, posix), want) << in;
}

TEST(PathTest, Relative) {
  struct Case {
    std::string base, target, rel;
  };
  // Both sides are cleaned before they are compared, so base "a/../b" counts as "b" and "b/c"
  // leaves "c". Target "..a" only begins with two dots; no separator follows them, so it does not
  // climb out of ".".
  const Case cases[] = {
      {"src", "src", "."},           {"src/", "src", "."},
      {"src", "src/a/b", "a/b"},     {"./src//", "src/./a", "a"},
      {".", "a/b", "a/b"},           {"", "a", "a"},
      {".", ".", "."},               {"/", "/a/b", "a/b"},
      {"/x/y", "/x/y/z", "z"},       {"a/../b", "b/c", "c"},
      {"..", "../a", "a"},           {".", "..a", "..a"},
  };
  for (const Case& c : cases) {
    // No row expects this text, so a success that stores no result fails the comparison below.
    std::string rel = "unset";
    Error err = relativePath(c.base, c.target, &rel, posix);
    EXPECT_TRUE(err.ok()) << c.base << " " << c.target << ": " << err.message();
    EXPECT_EQ(rel, c.rel) << c.base << " " << c.target;
  }
  // "srcx/a" begins with the bytes of "src" but has an x where the separator must be, which a bare
  // prefix test would miss. The message quotes both paths as passed in, not as cleaned.
  const std::pair<std::string, std::string> outside[] = {
      {"src", "srcx/a"}, {"src", "other"}, {".", "../a"}, {".", ".."},
      {".", "/a"},       {"/a", "b"},      {"a/b", "a"},
  };
  for (const auto& [base, target] : outside) {
    std::string rel;
    EXPECT_EQ(relativePath(base, target, &rel, posix).message(),
              "rel " + target + ": not inside " + base);
  }
}

TEST(WindowsPathTest, Volume) {
  // The length leaves out the separator after the volume: "\\s\h\x" counts two separators, s, a
  // separator and h, 5 in all. An incomplete share such as "\\s\" counts whole, 4. The UNC device
  // form takes in two more elements, so "\\?\UNC\s\h" is 11.
  const std::pair<std::string, std::size_t> cases[] = {
      {"C:", 2},          {"c:\\x", 2},         {"C:x", 2},
      {"1:", 0},          {"CC:", 0},           {"\\x", 0},
      {"x", 0},           {"", 0},              {"\\\\s\\h", 5},
      {"\\\\s\\h\\x", 5}, {"//s/h/x", 5},       {"\\\\s", 3},
      {"\\\\s\\", 4},     {"\\\\.\\C:\\x", 6},  {"\\\\?\\C:\\x", 6},
      {"\\\\?\\UNC\\s\\h\\x", 11},              {"\\\\?\\unc\\s", 9},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(volumeNameLength(in, windows), want) << in;
    EXPECT_EQ(volumeNameLength(in, posix), 0u) << in;
  }
}

TEST(WindowsPathTest, Clean) {
  // A ".." never reaches into the volume. In "\\i\..\c$" it stands where the share name goes and
  // is kept, while in "c:\b:\..\..\d" the first one removes "b:" and the second is dropped at the
  // root. "c:a\..\..\.\def" has no root after the drive, so its second ".." survives.
  const std::pair<std::string, std::string> cases[] = {
      {"", "."},
      {"a/b\\c", "a\\b\\c"},
      {"a\\\\b\\.\\c\\", "a\\b\\c"},
      {"a\\..\\..\\b", "..\\b"},
      {"/", "\\"},
      {"\\..\\a", "\\a"},
      {"c:", "c:."},
      {"c:\\", "c:\\"},
      {"c:/a/../..", "c:\\"},
      {"c:a\\..\\..\\.\\def", "c:..\\def"},
      {"c:\\b:\\..\\..\\d", "c:\\d"},
      {"\\\\host\\share\\foo\\..\\bar", "\\\\host\\share\\bar"},
      {"//host/share/foo/../../..", "\\\\host\\share\\"},
      {"\\\\host\\share", "\\\\host\\share"},
      {"\\\\i\\..\\c$", "\\\\i\\..\\c$"},
      {"\\\\.\\C:\\a\\..\\..\\bar", "\\\\.\\C:\\bar"},
      {"\\\\?\\C:\\", "\\\\?\\C:\\"},
      {"//abc", "\\\\abc"},
      // No element may turn into a drive by cleaning.
      {"a/../c:", ".\\c:"},
      {"./c:/a", ".\\c:\\a"},
      {"a/../../c:", "..\\c:"},
      {"foo:bar", "foo:bar"},
      {"...", "..."},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(cleanPath(in, windows), want) << in;
}

TEST(WindowsPathTest, JoinAndParent) {
  struct Case {
    std::string dir, name, join;
  };
  // "C:." does not end in a colon, so it does get a separator; the joined "C:.\a" then cleans to
  // "C:a", still relative to the drive's current directory. A "y:" in the middle of a path is a
  // plain element that ".." can remove.
  const Case joins[] = {
      {"out", "a/b", "out\\a\\b"},
      {"out\\", "a", "out\\a"},
      {"out/", "a", "out\\a"},
      {".\\out\\.", "a", "out\\a"},
      {"", "a/b", "a\\b"},
      {"out", "", "out"},
      {"", "", ""},
      {"C:\\", "a", "C:\\a"},
      {"C:", "a", "C:a"},
      {"C:", "", "C:."},
      {"C:.", "a", "C:a"},
      {"C:", "\\a", "C:\\a"},
      {"\\", "a", "\\a"},
      {"\\", "\\\\a\\b", "\\a\\b"},
      {"\\\\host\\share", "foo", "\\\\host\\share\\foo"},
      {"//host/share", "foo/bar", "\\\\host\\share\\foo\\bar"},
      {"\\\\?\\C:\\out", "x", "\\\\?\\C:\\out\\x"},
      {"a:\\b\\c", "x\\..\\y:\\..\\..\\z", "a:\\b\\z"},
      {"out", "..\\..\\x", "..\\x"},
  };
  for (const Case& c : joins) {
    EXPECT_EQ(joinPath(c.dir, c.name, windows), c.join) << c.dir << " + " << c.name;
  }
  // Only the part after the volume is cut and cleaned. For "c:a" that part is empty and becomes
  // ".", hence "c:."; for "\\host\share\a" it is the lone root separator, which stays.
  const std::pair<std::string, std::string> parents[] = {
      {"out\\a\\b", "out\\a"},
      {"out/a/b", "out\\a"},
      {"a", "."},
      {"\\a", "\\"},
      {"c:\\", "c:\\"},
      {"c:\\a", "c:\\"},
      {"c:a\\b", "c:a"},
      {"c:a", "c:."},
      {"c:", "c:."},
      {"\\\\host\\share", "\\\\host\\share"},
      {"\\\\host\\share\\a", "\\\\host\\share\\"},
      {"//host/share/a/b", "\\\\host\\share\\a"},
  };
  for (const auto& [in, want] : parents) EXPECT_EQ(parentPath(in, windows), want) << in;
}

TEST(WindowsPathTest, Relative) {
  struct Case {
    std::string base, target, rel;
  };
  // Base "C:" cleans to "C:." and takes the current-directory branch, which skips just the two
  // characters of the drive. The share rows, with and without a trailing separator, take different
  // branches that both skip 6 characters.
  const Case cases[] = {
      {"src", "src\\a\\b", "a\\b"},
      {"src/", "src/./a/b", "a\\b"},
      {"src", "src", "."},
      {".", "a\\b", "a\\b"},
      {"C:\\", "C:\\a", "a"},
      {"C:\\x", "C:/x/y", "y"},
      {"C:", "C:a\\b", "a\\b"},
      {"\\\\s\\h", "\\\\s\\h\\a", "a"},
      {"\\\\s\\h\\", "\\\\s\\h\\a", "a"},
      {"\\", "\\a", "a"},
  };
  for (const Case& c : cases) {
    std::string rel = "unset";
    Error err = relativePath(c.base, c.target, &rel, windows);
    EXPECT_TRUE(err.ok()) << c.base << " " << c.target << ": " << err.message();
    EXPECT_EQ(rel, c.rel) << c.base << " " << c.target;
  }
  // "C:a" has a volume that "." lacks, and "C:\a" is rooted while "C:" stands for a current
  // directory. The last row differs only in the case of the drive letter, which is enough to put
  // it outside.
  const std::pair<std::string, std::string> outside[] = {
      {"src", "srcx\\a"}, {".", "..\\a"},     {".", "C:a"},
      {".", "\\a"},       {"C:", "D:a"},      {"C:", "C:\\a"},
      {"C:\\", "D:\\a"},  {"\\\\s\\h", "\\\\s\\hx\\a"},
      {"c:\\x", "C:\\x\\y"},
  };
  for (const auto& [base, target] : outside) {
    std::string rel;
    EXPECT_EQ(relativePath(base, target, &rel, windows).message(),
              "rel " + target + ": not inside " + base);
  }
}

TEST(WindowsNamesTest, WhatWindowsCannotHold) {
  const std::string device = "reserved device name";
  const std::string trailing = "trailing dot or space, which Windows drops";
  const std::string character = "character not allowed in a Windows name";
  // The order of the checks shows in "con.", reported for its trailing dot before the device test
  // is reached. "con .txt" ends in neither dot nor space, and its stem "con " loses the space and
  // matches. "com10" passes because two digits follow "com", and 0x7F because only bytes below
  // 0x20 count as control characters.
  const std::pair<std::string, std::string> cases[] = {
      {"con", device},           {"CON", device},         {"Con.txt", device},
      {"prn", device},           {"aux.tar.gz", device},  {"nul", device},
      {"com0", device},          {"COM9.log", device},    {"lpt1", device},
      {"lpt0.x", device},        {"conin$", device},      {"CONOUT$.txt", device},
      {"con .txt", device},      {"com\xC2\xB9", device}, {"LPT\xC2\xB3.x", device},
      {"a.", trailing},          {"a ", trailing},        {"...", trailing},
      {"con.", trailing},        {"a:b", character},      {"a<b", character},
      {"a>b", character},        {"a\"b", character},     {"a|b", character},
      {"a?", character},         {"*", character},        {"a\x01", character},
      {"\x1F", character},       {"tab\tx", character},
      // Names that only look like devices, and other legal names.
      {"console", ""},           {"com", ""},             {"com10", ""},
      {"lpt", ""},               {"xcon", ""},            {"con_", ""},
      {"auxiliary.txt", ""},     {"nul-1", ""},           {".hidden", ""},
      {"a.b", ""},               {" lead", ""},           {"com\xC2\xB4", ""},
      {"\xC3\xA4.txt", ""},      {"a\x7F", ""},           {"conin", ""},
      {"a b", ""},               {"", ""},
  };
  for (const auto& [elem, want] : cases) {
    EXPECT_EQ(windowsNameProblem(elem), want) << elem;
  }
}

TEST(WindowsNamesTest, CheckNamesReportsTheFirstElementWithItsOperation) {
  struct Case {
    std::string dir, rel, message;
  };
  // "a./b " has two bad elements; the first is reported, as mkdir because another element follows
  // it. The last row passes although dir is a device name, since only rel is examined.
  const Case cases[] = {
      {"out", "a/b.txt", ""},
      {"out", "aux/readme.txt", "mkdir out\\aux: reserved device name"},
      {"out/x", "maps/con.bsp", "open out\\x\\maps\\con.bsp: reserved device name"},
      {"C:\\g", "a./b ", "mkdir C:\\g\\a.: trailing dot or space, which Windows drops"},
      {"", "d/e/f?", "open d\\e\\f?: character not allowed in a Windows name"},
      {"con", "a", ""},
  };
  for (const Case& c : cases) {
    const Error err = checkNames(c.dir, c.rel, windows);
    EXPECT_EQ(err.ok() ? "" : err.message(), c.message) << c.rel;
    EXPECT_TRUE(checkNames(c.dir, c.rel, posix).ok()) << c.rel;
  }
}

}  // namespace
}  // namespace quarnel::base
