// Decodes any bytes as each image format. The first byte chooses the
// format, the WAL mip level and whether a palette is given; the rest is the
// file. Whatever the input, a decoder must neither crash nor read outside
// it; an image must be exactly width * height * 4 bytes within the limits,
// and no larger than the input could describe (128 pixels from every 2
// bytes at best, the run-length packets of TGA); paletted pixels are
// opaque, and grey only for want of a palette; a failure leaves no image
// and names an error of its own. Telling formats by name ignores case.
// Sniffing the bytes, named by their own first bytes, as a whole member or
// (for names of odd length) the head of a longer one, gives a format
// exactly for game images, a media type exactly for browser images and
// sounds, and calls only text UTF-8.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "art/decode.h"
#include "art/sniff.h"

using namespace quarnel;  // NOLINT(google-build-using-namespace)

namespace {

constexpr int formats = 6;

void checkImage(art::Format format, const art::Options& options, art::Bytes file,
                const art::Image& img) {
  const std::uint64_t pixels = std::uint64_t{img.width} * img.height;
  if (img.width == 0 || img.height == 0 || img.width > art::MaxSide ||
      img.height > art::MaxSide || pixels > art::MaxPixels ||
      img.rgba.size() != pixels * 4 || pixels > 64 * (file.size() + 1) + 256) {
    std::abort();
  }
  const bool ownColours = format == art::Format::tga || format == art::Format::lmpPalette;
  if (img.grey && (ownColours || options.palette != nullptr)) std::abort();
  if (format == art::Format::tga || format == art::Format::pcx) return;
  for (std::size_t i = 3; i < img.rgba.size(); i += 4) {
    if (img.rgba[i] != 255) std::abort();
  }
}

void checkNames(art::Bytes file) {
  const std::size_t length = std::min<std::size_t>(file.size(), 64);
  std::string name(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
  const art::Sniffed what = art::sniff(name, file, file.size() + (name.size() & 1));
  const bool image = what.kind == art::Kind::gameImage;
  const bool media = what.kind == art::Kind::webImage || what.kind == art::Kind::sound;
  if (what.format.has_value() != image || what.mime.empty() == media ||
      (what.utf8 && what.kind != art::Kind::text)) {
    std::abort();
  }
  const auto before = art::formatOfName(name);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (art::formatOfName(name) != before) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const art::Palette palette = [] {
    art::Palette p;
    for (std::size_t i = 0; i < p.rgb.size(); ++i) p.rgb[i] = static_cast<unsigned char>(i * 7);
    return p;
  }();
  const auto format = static_cast<art::Format>((data[0] & 7) % formats);
  const art::Options options{data[0] & 0x80 ? &palette : nullptr, (data[0] >> 3) & 3u};
  const art::Bytes file(data + 1, size - 1);
  art::Image img;
  const base::Error err = art::decode(format, file, options, &img);
  if (err) {
    if (err.code().category() != art::category() || !img.rgba.empty() || img.width != 0) {
      std::abort();
    }
  } else {
    checkImage(format, options, file, img);
  }
  art::Palette p;
  base::ignoreError(art::paletteFromLmp(file, &p));
  base::ignoreError(art::paletteFromPcx(file, &p));
  checkNames(file);
  return 0;
}
