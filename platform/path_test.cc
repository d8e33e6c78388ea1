/*
 * Checks the path functions with tables of inputs and expected results, without touching the file
 * system. Each loop prints its inputs on a mismatch, so a failing row can be found without a
 * debugger.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

namespace quarnel::platform {
namespace {

TEST(PathTest, Clean) {
  // "..." and names that merely begin or end with two dots are ordinary elements; only an element
  // that is exactly ".." removes another.
  const std::pair<std::string, std::string> cases[] = {
      {"", "."},          {".", "."},         {"/", "/"},
      {"//", "/"},        {"a", "a"},         {"a/", "a"},
      {"a//b/./c", "a/b/c"},                  {"./a", "a"},
      {"a/..", "."},      {"a/../..", ".."},  {"../../a", "../../a"},
      {"a/../../b", "../b"},                  {"/..", "/"},
      {"/../a/..", "/"},  {"/a/b/../../..", "/"},
      {"...", "..."},     {"..a/b..", "..a/b.."},
      {"a/.../..", "a"},  {"out/./x/", "out/x"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(cleanPath(in), want) << in;
}

TEST(PathTest, JoinAndParent) {
  struct Case {
    std::string dir, name, join;
  };
  // The join is cleaned as a whole, so dots and doubled separators inside either part go too,
  // while letter case stays as it is.
  const Case joins[] = {
      {"out", "a/b", "out/a/b"}, {"out/", "a", "out/a"},
      {"./out/.", "a", "out/a"}, {".", "a", "a"},
      {"", "a/b", "a/b"},        {"out", "", "out"},
      {"", "", ""},              {"/", "a", "/a"},
      {"..", "a", "../a"},       {"Out//X", "y", "Out/X/y"},
  };
  for (const Case& c : joins) {
    EXPECT_EQ(joinPath(c.dir, c.name), c.join) << c.dir << " + " << c.name;
  }
  // Only what follows the last separator is dropped: "a/b/" loses an empty element, and "a//b"
  // leaves "a/", which is then cleaned to "a".
  const std::pair<std::string, std::string> parents[] = {
      {"out/a/b", "out/a"}, {"a", "."},    {"/a", "/"},
      {"a/b/", "a/b"},      {"a//b", "a"}, {"", "."},
  };
  for (const auto& [in, want] : parents) EXPECT_EQ(parentPath(in), want) << in;
}

TEST(PathTest, Relative) {
  struct Case {
    std::string base, target, rel;
  };
  // Both sides are cleaned before they are compared: "a/../b" becomes "b", so "b/c" lies inside it
  // and gives "c". An empty base counts as ".".
  const Case cases[] = {
      {"src", "src", "."},           {"src/", "src", "."},
      {"src", "src/a/b", "a/b"},     {"./src//", "src/./a", "a"},
      {".", "a/b", "a/b"},           {"", "a", "a"},
      {".", ".", "."},               {"/", "/a/b", "a/b"},
      {"/x/y", "/x/y/z", "z"},       {"a/../b", "b/c", "c"},
      {"..", "../a", "a"},
  };
  for (const Case& c : cases) {
    // A value no case expects, so a call that succeeds without setting its result is noticed.
    std::string rel = "unset";
    Error err = relativePath(c.base, c.target, &rel);
    EXPECT_TRUE(err.ok()) << c.base << " " << c.target << ": " << err.message();
    EXPECT_EQ(rel, c.rel) << c.base << " " << c.target;
  }
  // "srcx/a" shares the letters of "src" but not its element, and a rooted target is never inside
  // a relative base, nor a relative one inside a rooted base.
  const std::pair<std::string, std::string> outside[] = {
      {"src", "srcx/a"}, {"src", "other"}, {".", "../a"}, {".", ".."},
      {".", "/a"},       {"/a", "b"},      {"a/b", "a"},
  };
  for (const auto& [base, target] : outside) {
    std::string rel;
    // The message repeats both paths as the caller gave them, not cleaned.
    EXPECT_EQ(relativePath(base, target, &rel).message(),
              "rel " + target + ": not inside " + base);
  }
}

}  // namespace
}  // namespace quarnel::platform
