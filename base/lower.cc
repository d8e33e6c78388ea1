/*
 * Lower-cases names in two stages: an in-place pass over the ASCII prefix, then a decoding loop
 * that rebuilds everything from the first byte of 0x80 or more. Code points beyond ASCII go
 * through a binary search of the sorted runs.
 */
#include "base/lower.h"

#include <algorithm>

#include "base/lower_table.h"
#include "base/utf8.h"

namespace quarnel::base {
namespace {

constexpr char32_t replacement = 0xFFFD;

char asciiLower(char b) noexcept {
  return b >= 'A' && b <= 'Z' ? static_cast<char>(b + ('a' - 'A')) : b;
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
  // With stride 2 and count 3, offsets 0, 2 and 4 map; 1 fails the remainder test and 6 the count
  // test.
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
  // The ASCII prefix kept its length, so i is also the place in name to resume from.
  out.resize(i);
  while (i < name.size()) {
    if (static_cast<unsigned char>(name[i]) < 0x80) {
      out.push_back(asciiLower(name[i++]));
      continue;
    }
    char32_t c = 0;
    const std::size_t len = decodeUtf8(name.substr(i), &c);
    appendUtf8(len == 0 ? replacement : lowerRune(c), &out);
    i += len == 0 ? 1 : len;
  }
  return out;
}

}  // namespace quarnel::base
