#include "base/utf16.h"

#include <gtest/gtest.h>

namespace quarnel::base {
namespace {

TEST(Utf16Test, BothDirections) {
  // UTF-16 on one side, the bytes it is in UTF-8 on the other.
  const std::pair<std::u16string, std::string> cases[] = {
      {u"", ""},
      {u"Maps\\E1M1.bsp", "Maps\\E1M1.bsp"},
      {u"\u00C4.TXT", "\xC3\x84.TXT"},
      {u"\u212A\u20AC", "\xE2\x84\xAA\xE2\x82\xAC"},
      {u"\U0001F600x", "\xF0\x9F\x98\x80x"},
      {u"\uFFFD", "\xEF\xBF\xBD"},
      // Surrogates without a partner, as Windows names may hold them.
      {std::u16string(1, u'\xD800'), "\xED\xA0\x80"},
      {std::u16string{u'a', u'\xDFFF', u'b'}, "a\xED\xBF\xBF" "b"},
      {std::u16string{u'\xDC00', u'\xD800'}, "\xED\xB0\x80\xED\xA0\x80"},
      {std::u16string{u'\xD83D', u'x'}, "\xED\xA0\xBDx"},
  };
  for (const auto& [wide, utf8] : cases) {
    EXPECT_EQ(utf16ToUtf8(wide), utf8) << utf8;
    EXPECT_EQ(utf8ToUtf16(utf8), wide) << utf8;
  }
}

TEST(Utf16Test, BytesThatAreNoCharacterBecomeReplacements) {
  const std::pair<std::string, std::u16string> cases[] = {
      {"\xC9x", u"\uFFFDx"},
      {"\x80\xBF", u"\uFFFD\uFFFD"},
      {"\xE2\x82", u"\uFFFD\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},
      {"\xED\xA0", u"\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xFF", u"\uFFFD"},
  };
  for (const auto& [utf8, wide] : cases) EXPECT_EQ(utf8ToUtf16(utf8), wide) << utf8;
}

}  // namespace
}  // namespace quarnel::base
