// Lower-casing of member and file names, the same in both directions of
// mapping between archive names and host paths.
#pragma once

#include <string>
#include <string_view>

namespace quarnel::base {

// Returns name lower-cased. Bytes below 0x80 change only in A to Z. Other
// bytes are read as UTF-8: each character becomes its simple (one-to-one,
// context-free) lower-case mapping of Unicode 15.0, and each byte that does
// not begin a valid sequence (a stray continuation byte, a truncated
// sequence, an overlong form, an encoded surrogate or a value above
// U+10FFFF) becomes U+FFFD, one per byte. The byte length can change. Never
// fails and depends on no locale.
std::string lowerName(std::string_view name);

// The simple lower-case mapping of one code point.
char32_t lowerRune(char32_t c) noexcept;

}  // namespace quarnel::base
