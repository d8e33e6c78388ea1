/*
 * Both directions walk the input once and keep lone surrogates intact. Towards UTF-8, a surrogate
 * pair is joined into one code point and appendUtf8 encodes the result, lone surrogates included.
 * On the way back the strict decodeUtf8 goes first, decodeSurrogate then takes the one form it
 * refuses that must survive, and U+FFFD stands in for the rest.
 */
#include "base/utf16.h"

#include "base/utf8.h"

namespace quarnel::base {
namespace {

bool isHighSurrogate(char32_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }

// A lone surrogate encoded the way a code point would be: ED, then A0 to BF,
// then a continuation byte. Strict UTF-8 refuses these; names need them.
std::size_t decodeSurrogate(std::string_view s, char16_t* c) noexcept {
  if (s.size() < 3 || static_cast<unsigned char>(s[0]) != 0xED) return 0;
  const auto b1 = static_cast<unsigned char>(s[1]);
  const auto b2 = static_cast<unsigned char>(s[2]);
  if (b1 < 0xA0 || b1 > 0xBF || b2 < 0x80 || b2 > 0xBF) return 0;
  *c = static_cast<char16_t>(0xD000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
  // For ED A0 80, 0x20 << 6 adds 0x800 to 0xD000, giving 0xD800.
  return 3;
}

}  // namespace

std::string utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (isHighSurrogate(c) && i + 1 < s.size() && isLowSurrogate(s[i + 1])) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    appendUtf8(c, &out);
  }
  return out;
}

std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    char32_t c = 0;
    char16_t unit = 0;
    if (const std::size_t len = decodeUtf8(s.substr(i), &c)) {
      if (c >= 0x10000) {
        out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      } else {
        out.push_back(static_cast<char16_t>(c));
      }
      i += len;
    } else if (const std::size_t slen = decodeSurrogate(s.substr(i), &unit)) {
      out.push_back(unit);
      i += slen;
    } else {
      out.push_back(u'\uFFFD');
      // Skipping a single byte lets a valid character right after a bad one survive: C9 78 becomes
      // U+FFFD and x.
      ++i;
    }
  }
  return out;
}

}  // namespace quarnel::base
