// UTF-8 decoding, strict (RFC 3629), and encoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarnel::base {

// Decodes the UTF-8 sequence at the start of s, which must not be empty.
// Returns its length and stores the character in *c, or returns 0 when s
// does not begin with a valid sequence: a stray continuation byte, a
// truncated sequence, an overlong form, an encoded surrogate or a value above
// U+10FFFF.
std::size_t decodeUtf8(std::string_view s, char32_t* c) noexcept;

// Appends the one to four bytes that encode c, which must not exceed
// U+10FFFF. A surrogate gets its three-byte form, which decodeUtf8 refuses;
// callers that need it (a lone surrogate in a Windows name) rely on that.
void appendUtf8(char32_t c, std::string* out);

}  // namespace quarnel::base
