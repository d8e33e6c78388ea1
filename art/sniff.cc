#include "art/sniff.h"

#include <algorithm>
#include <cstring>

#include "base/utf8.h"

namespace quarnel::art {
namespace {

bool startsWith(Bytes head, std::string_view magic, std::size_t at = 0) {
  return head.size() >= at + magic.size() &&
         std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
}

// The signatures of formats with one. A bitmap's "BM" is too short to tell
// alone, so its reserved fields, always zero, must be too.
std::string_view mimeOf(Bytes head) {
  using namespace std::string_view_literals;
  if (startsWith(head, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (startsWith(head, "\xff\xd8\xff"sv)) return "image/jpeg";
  if (startsWith(head, "GIF87a") || startsWith(head, "GIF89a")) return "image/gif";
  if (startsWith(head, "BM") && startsWith(head, "\0\0\0\0"sv, 6)) return "image/bmp";
  if (startsWith(head, "RIFF") && startsWith(head, "WEBP", 8)) return "image/webp";
  if (startsWith(head, "RIFF") && startsWith(head, "WAVE", 8)) return "audio/wav";
  if (startsWith(head, "OggS")) return "audio/ogg";
  return {};
}

bool isText(Bytes head) {
  return std::none_of(head.begin(), head.end(), [](unsigned char c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || c == 0x7F;
  });
}

// A sequence that fails only for want of bytes: a lead byte and fewer
// continuation bytes than it announces.
bool cutSequence(std::string_view rest) {
  const auto lead = static_cast<unsigned char>(rest[0]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  return lead >= 0xC2 && lead <= 0xF4 && rest.size() < length &&
         std::all_of(rest.begin() + 1, rest.end(),
                     [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; });
}

bool isUtf8(Bytes head, bool whole) {
  std::string_view s(reinterpret_cast<const char*>(head.data()), head.size());
  while (!s.empty()) {
    char32_t c = 0;
    const std::size_t n = base::decodeUtf8(s, &c);
    if (n == 0) return !whole && cutSequence(s);
    s.remove_prefix(n);
  }
  return true;
}

}  // namespace

Sniffed sniff(std::string_view name, Bytes head, std::uint64_t size) {
  Sniffed out;
  out.mime = mimeOf(head);
  if (!out.mime.empty()) {
    out.kind = out.mime.starts_with("image/") ? Kind::webImage : Kind::sound;
  } else if ((out.format = formatOfName(name))) {
    out.kind = Kind::gameImage;
  } else if (isText(head)) {
    out.kind = Kind::text;
    out.utf8 = isUtf8(head, head.size() >= size);
  }
  return out;
}

}  // namespace quarnel::art
