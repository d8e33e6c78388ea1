/*
 * Pins both name mappings with worked examples and tries pakToFs on random names. The examples fix
 * exact bytes, invalid UTF-8 included; the random names go to a shared property check that reports
 * a fault as text.
 */
#include "jobs/names.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

#include "jobs/testing/names_property.h"

namespace quarnel::jobs {
namespace {

TEST(PakToFsTest, WorkedExamples) {
  // A lone lead byte, as in "\xC9X", becomes U+FFFD and the X after it survives as "x".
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
    EXPECT_EQ(pakToFs(name), want) << ::testing::PrintToString(name);
  }
}

TEST(PakToFsTest, NoNameLeavesTheDirectory) {
  // The fixed seed repeats the same generator sequence on each run.
  std::mt19937 rng(20261215);
  // Nine of these fourteen bytes are dots or separators, so runs such as "../" come up often.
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
    ASSERT_EQ(testing::namesPropertyFault(name), "") << ::testing::PrintToString(name);
  }
}

TEST(FsToPakTest, SlashesThenLowerCase) {
  // In the last row two invalid bytes become two replacement characters, so three bytes grow to
  // seven.
  const std::pair<std::string, std::string> cases[] = {
      {"Docs/Read Me.TXT", "docs/read me.txt"},
      {"a\\B", "a/b"},
      {"\xC3\x84.TXT", "\xC3\xA4.txt"},
      {"K\xE2\x84\xAALVIN", "kklvin"},      // Kelvin sign: three bytes become one
      {"\xC8\xBA", "\xE2\xB1\xA5"},         // U+023A: two bytes become three
      {"\xFF\xC3X", "\xEF\xBF\xBD\xEF\xBF\xBDx"},
  };
  for (const auto& [path, want] : cases) {
    EXPECT_EQ(fsToPak(path), want) << ::testing::PrintToString(path);
  }
}

}  // namespace
}  // namespace quarnel::jobs
