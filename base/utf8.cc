/*
 * Decoding takes the length, the first payload bits and the second byte's range from the lead
 * byte, then adds six bits per continuation byte. Encoding picks the length from the value alone
 * and refuses nothing.
 */
#include "base/utf8.h"

namespace quarnel::base {

// The bounds on the second byte are what rule out overlong forms, encoded
// surrogates and values above U+10FFFF.
std::size_t decodeUtf8(std::string_view s, char32_t* c) noexcept {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    *c = b0;
    return 1;
  }
  std::size_t len = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  char32_t cp = 0;
  // 80 to BF only continue a sequence, and C0 and C1 could only begin overlong forms of values
  // below 0x80.
  if (b0 < 0xC2) {
    return 0;
  } else if (b0 < 0xE0) {
    len = 2;
    cp = b0 & 0x1Fu;
  } else if (b0 < 0xF0) {
    len = 3;
    cp = b0 & 0x0Fu;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 < 0xF5) {
    len = 4;
    cp = b0 & 0x07u;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Checked before the loop so that s[i] stays inside the view.
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < lo || b > hi) return 0;
    cp = (cp << 6) | (b & 0x3Fu);
    // The narrowed range holds for the second byte only.
    lo = 0x80;
    hi = 0xBF;
  }
  *c = cp;
  return len;
}

void appendUtf8(char32_t c, std::string* out) {
  const auto byte = [](char32_t v) { return static_cast<char>(v); };
  if (c < 0x80) {
    out->push_back(byte(c));
  } else if (c < 0x800) {
    out->push_back(byte(0xC0 | (c >> 6)));
    out->push_back(byte(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC splits into 2, 2 and 0x2C, giving E2 82 AC.
    out->push_back(byte(0xE0 | (c >> 12)));
    out->push_back(byte(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(byte(0x80 | (c & 0x3F)));
  } else {
    out->push_back(byte(0xF0 | (c >> 18)));
    out->push_back(byte(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(byte(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(byte(0x80 | (c & 0x3F)));
  }
}

}  // namespace quarnel::base
