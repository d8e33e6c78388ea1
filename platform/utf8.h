// Strict UTF-8 decoding (RFC 3629).
#pragma once

#include <cstddef>
#include <string_view>

namespace quarnel::platform {

// Decodes the UTF-8 sequence at the start of s, which must not be empty.
// Returns its length and stores the character in *c, or returns 0 when s
// does not begin with a valid sequence: a stray continuation byte, a
// truncated sequence, an overlong form, an encoded surrogate or a value above
// U+10FFFF.
std::size_t decodeUtf8(std::string_view s, char32_t* c) noexcept;

}  // namespace quarnel::platform
