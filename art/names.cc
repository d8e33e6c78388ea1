// Telling formats by member names: the games name their files by fixed
// extensions and, for the two special lumps, by fixed names.

#include <string>

#include "art/decode.h"

namespace quarnel::art {
namespace {

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The last element of a name, whichever slash separates its folders.
std::string_view baseName(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace

std::optional<Format> formatOfName(std::string_view name) {
  const std::string base = lowerAscii(baseName(name));
  const std::size_t dot = base.rfind('.');
  const std::string_view stem = std::string_view(base).substr(0, dot);
  const std::string_view ext =
      dot == std::string::npos ? std::string_view() : std::string_view(base).substr(dot);
  if (stem == "conchars" && (ext.empty() || ext == ".lmp")) return Format::conchars;
  if (base == "palette.lmp") return Format::lmpPalette;
  if (ext == ".lmp") return Format::lmpPicture;
  if (ext == ".tga") return Format::tga;
  if (ext == ".pcx") return Format::pcx;
  if (ext == ".wal") return Format::wal;
  return std::nullopt;
}

std::string_view paletteMemberFor(Format format) noexcept {
  switch (format) {
    case Format::lmpPicture:
    case Format::conchars:
      return "gfx/palette.lmp";
    case Format::wal:
      return "pics/colormap.pcx";
    case Format::tga:
    case Format::pcx:
    case Format::lmpPalette:
      break;
  }
  return {};
}

}  // namespace quarnel::art
