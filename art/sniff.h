// Telling what a member holds, to choose how to show it: by its first bytes
// where the format has a signature, by its name where it has none (the
// games' own images), else by whether the bytes read as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "art/decode.h"

namespace quarnel::art {

enum class Kind {
  // No control characters but tab, line feed, form feed and carriage return.
  text,
  // PNG, JPEG, GIF, BMP and WebP: what browsers decode themselves.
  webImage,
  // What decode() takes, told by the name (formatOfName).
  gameImage,
  // WAV and Ogg.
  sound,
  other,
};

struct Sniffed {
  Kind kind = Kind::other;
  // The media type of a webImage or sound ("image/png", "audio/ogg", ...).
  std::string_view mime;
  // The format of a gameImage.
  std::optional<Format> format;
  // Text that is valid UTF-8, allowing a character cut at the end of a
  // head shorter than the member; other text is read as one byte a
  // character.
  bool utf8 = false;
};

// head is the first bytes of a member of `size` bytes, or all of them: a
// few KiB tell text well enough; signatures need 12.
Sniffed sniff(std::string_view name, Bytes head, std::uint64_t size);

}  // namespace quarnel::art
