// The program's internal functions, reached by including its one source.
#define QUARNEL_UNIT_TEST
#include "quarnel9/quarnel.cc"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(PakToFsTest, WorkedExamples) {
  // Pairs of archive name and expected path. In "a/../../b" the first ".." cancels "a" and the
  // second, with nothing left to cancel, is dropped, giving "b". In "\xC9X" the lead byte has no
  // continuation byte, so it becomes U+FFFD while the X is still lowercased.
  const std::pair<std::string, std::string> cases[] = {
      {"Maps\\E1M1.bsp", "maps/e1m1.bsp"},
      {"/Sound/Hit.WAV", "sound/hit.wav"},
      {"../x", "x"},
      {"a/../../b", "b"},
      {"a//b/./c", "a/b/c"},
      {"x/", "x"},
      {"C:/x", "c:/x"},
      {"...", "..."},
      {"..a/b..", "..a/b.."},
      {"\\\\server\\share\\X", "server/share/x"},
      {"\xC3\x89.TXT", "\xC3\xA9.txt"},
      {"\xC9X", "\xEF\xBF\xBDx"},
      {"..\\..\\Evil", "evil"},
      {"\xCE\xA3/\xC4\xB0", "\xCF\x83/i"},
      {"", ""},
      {"/", ""},
      {".", ""},
      {"./", ""},
      {"..", ""},
      {"a/..", ""},
      {"a/b/../../..", ""},
      {"\\..\\", ""},
  };
  for (const auto& [name, want] : cases) {
    EXPECT_EQ(pakToFs(name), want) << testing::PrintToString(name);
  }
}

// A mapped path is empty, or relative with no empty, "." or ".." element and
// no backslash, and joined to a directory it stays inside it.
bool safe(const std::string& path) {
  // Returned early because the loop would see one empty element and reject it.
  if (path.empty()) return true;
  if (path.find('\\') != std::string::npos) return false;
  std::size_t start = 0;
  for (;;) {
    // Without a further slash, find gives npos and min clamps it to the size, so the last element
    // ends there. For "x/" the second pass starts at the size and yields an empty element, which
    // fails.
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view elem =
        std::string_view(path).substr(start, end - start);
    if (elem.empty() || elem == "." || elem == "..") return false;
    if (end == path.size()) break;
    start = end + 1;
  }
  // With position 0, rfind is a prefix test; the slash after "d" keeps a sibling such as "out/dx"
  // from passing.
  return platform::joinPath("out/d", path).rfind("out/d/", 0) == 0;
}

TEST(PakToFsTest, NoNameLeavesTheDirectory) {
  std::mt19937 rng(20261215);
  // Nine of the fourteen characters are dots and separators, so ".." elements come up often; the
  // last three bytes combine into whole or broken UTF-8 sequences.
  const std::string alphabet = "./\\./\\./\\aZ\xC3\x80\xC9";
  std::uniform_int_distribution<std::size_t> length(0, 56);
  std::uniform_int_distribution<int> pick(0, 3);
  std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> anyByte(0, 255);
  for (int i = 0; i < 50000; ++i) {
    std::string name(length(rng), '\0');
    for (char& c : name) {
      // About one byte in four is drawn from all 256 values, NUL included.
      c = pick(rng) == 0 ? static_cast<char>(anyByte(rng))
                         : alphabet[letter(rng)];
    }
    const std::string path = pakToFs(name);
    ASSERT_TRUE(safe(path)) << testing::PrintToString(name) << " -> "
                            << testing::PrintToString(path);
  }
}

}  // namespace
