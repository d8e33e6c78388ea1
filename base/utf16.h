// Conversion between UTF-8, the text of everything above the platform
// layer, and UTF-16, the text of the Windows API. Pure functions, so every
// host tests them.
#pragma once

#include <string>
#include <string_view>

namespace quarnel::base {

// UTF-16 to UTF-8. A surrogate without its partner, which Windows allows in
// names, becomes the three bytes that would encode it (ED A0 80 to ED BF
// BF), so that utf8ToUtf16 gives it back and the file can still be opened;
// the name lower-casing reads each of those bytes as invalid.
std::string utf16ToUtf8(std::u16string_view s);

// UTF-8 to UTF-16, the inverse of utf16ToUtf8: an encoded surrogate becomes
// that surrogate. Any other byte that does not begin a valid sequence
// becomes U+FFFD, one per byte.
std::u16string utf8ToUtf16(std::string_view s);

}  // namespace quarnel::base
