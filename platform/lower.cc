#include "platform/lower.h"

#include <algorithm>

#include "platform/lower_table.h"

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

char asciiLower(char b) noexcept {
  return b >= 'A' && b <= 'Z' ? static_cast<char>(b + ('a' - 'A')) : b;
}

// Decodes the UTF-8 sequence at the start of s, whose first byte is 0x80 or
// above. Returns its length, or 0 when that byte begins no valid sequence.
// The bounds on the second byte are what rule out overlong forms, encoded
// surrogates and values above U+10FFFF.
std::size_t decodeRune(std::string_view s, char32_t* c) noexcept {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  char32_t cp = 0;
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
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < lo || b > hi) return 0;
    cp = (cp << 6) | (b & 0x3Fu);
    lo = 0x80;
    hi = 0xBF;
  }
  *c = cp;
  return len;
}

void appendRune(char32_t c, std::string* out) {
  const auto byte = [](char32_t v) { return static_cast<char>(v); };
  if (c < 0x80) {
    out->push_back(byte(c));
  } else if (c < 0x800) {
    out->push_back(byte(0xC0 | (c >> 6)));
    out->push_back(byte(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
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

}  // namespace

char32_t lowerRune(char32_t c) noexcept {
  if (c < 0x80) return static_cast<char32_t>(asciiLower(static_cast<char>(c)));
  const auto runs = detail::lowerRuns();
  auto it = std::upper_bound(
      runs.begin(), runs.end(), c,
      [](char32_t v, const detail::LowerRun& r) { return v < r.first; });
  if (it == runs.begin()) return c;
  const detail::LowerRun& r = *--it;
  const char32_t offset = c - r.first;
  if (offset % r.stride != 0 || offset / r.stride >= r.count) return c;
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + r.delta);
}

std::string lowerName(std::string_view name) {
  // Names are nearly always ASCII: lower-case in place and stop at the first
  // byte that needs decoding.
  std::string out(name);
  std::size_t i = 0;
  for (; i < out.size(); ++i) {
    if (static_cast<unsigned char>(out[i]) >= 0x80) break;
    out[i] = asciiLower(out[i]);
  }
  if (i == out.size()) return out;
  out.resize(i);
  while (i < name.size()) {
    if (static_cast<unsigned char>(name[i]) < 0x80) {
      out.push_back(asciiLower(name[i++]));
      continue;
    }
    char32_t c = 0;
    const std::size_t len = decodeRune(name.substr(i), &c);
    appendRune(len == 0 ? kReplacement : lowerRune(c), &out);
    i += len == 0 ? 1 : len;
  }
  return out;
}

}  // namespace platform
