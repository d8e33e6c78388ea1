#include "platform/path.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(PathTest, Clean) {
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
  const std::pair<std::string, std::string> parents[] = {
      {"out/a/b", "out/a"}, {"a", "."},    {"/a", "/"},
      {"a/b/", "a/b"},      {"a//b", "a"}, {"", "."},
  };
  for (const auto& [in, want] : parents) EXPECT_EQ(parentPath(in), want) << in;
}

}  // namespace
}  // namespace platform
