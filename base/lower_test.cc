#include "base/lower.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quarnel::base {
namespace {

const std::string fFFD = "\xEF\xBF\xBD";

TEST(LowerNameTest, Cases) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"", ""},
      {"Maps\\E1M1.BSP", "maps\\e1m1.bsp"},
      // The neighbours of A and Z stay as they are.
      {"@AZ[`az{", "@az[`az{"},
      {"\x01\x7F", "\x01\x7F"},
      {"\xC3\x89.TXT", "\xC3\xA9.txt"},                    // É
      // Capital sigma is always small sigma, never final sigma.
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x83"},
      {"\xC4\xB0", "i"},                                    // U+0130
      {"\xE2\x84\xAA", "k"},                                // Kelvin sign
      {"\xC8\xBA", "\xE2\xB1\xA5"},                         // U+023A to U+2C65
      {"\xC7\x85", "\xC7\x86"},                             // title case Dž
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},             // Deseret
      {"\xF0\x9E\xA4\x80", "\xF0\x9E\xA4\xA2"},             // Adlam, last run
      {"\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},     // no mapping
      // Each byte that begins no valid sequence is one U+FFFD.
      {"\xC9X", fFFD + "x"},
      {"\x80", fFFD},
      {"\xE2\x82", fFFD + fFFD},
      {"\xE2\x82X", fFFD + fFFD + "x"},
      {"\xC0\xAF", fFFD + fFFD},                          // overlong '/'
      {"\xE0\x80\xAF", fFFD + fFFD + fFFD},              // overlong '/'
      {"\xED\xA0\x80", fFFD + fFFD + fFFD},              // surrogate
      {"\xF4\x90\x80\x80", fFFD + fFFD + fFFD + fFFD},  // above U+10FFFF
      {"\xF5\xFE\xFF", fFFD + fFFD + fFFD},
      {fFFD, fFFD},
      {"A\xC3\x80" "B\xFF" "C", "a\xC3\xA0" "b" + fFFD + "c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lowerName(c.in), c.want) << testing::PrintToString(c.in);
  }
}

std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// Every code point against field 13 of the installed Unicode data, through
// both the code point mapping and the UTF-8 round trip.
TEST(LowerNameTest, WholeTableMatchesUnicodeData) {
  std::ifstream data("/usr/share/unicode/UnicodeData.txt");
  if (!data) GTEST_SKIP() << "unicode-data not installed";
  std::map<char32_t, char32_t> lower;
  std::string line;
  while (std::getline(data, line)) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, ';');) fields.push_back(f);
    if (fields.size() > 13 && !fields[13].empty()) {
      lower[static_cast<char32_t>(std::stoul(fields[0], nullptr, 16))] =
          static_cast<char32_t>(std::stoul(fields[13], nullptr, 16));
    }
  }
  ASSERT_GT(lower.size(), 1400u);
  int wrong = 0;
  for (char32_t c = 0; c <= 0x10FFFF && wrong < 10; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const auto it = lower.find(c);
    const char32_t want = it == lower.end() ? c : it->second;
    if (lowerRune(c) != want || lowerName(utf8(c)) != utf8(want)) {
      ++wrong;
      ADD_FAILURE() << std::hex << "U+" << static_cast<std::uint32_t>(c);
    }
  }
}

}  // namespace
}  // namespace quarnel::base
