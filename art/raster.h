// What the decoders share: the size limits, the allocation and painting
// colour indices. Internal to the library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "art/decode.h"

namespace quarnel::art {

// Zero sides are a bad header; beyond MaxSide or MaxPixels, tooLarge.
// Callers check this before computing anything from the sides, then check
// the data can hold the image, then allocate.
Error checkSize(std::uint64_t width, std::uint64_t height);

// Sizes *out for width × height pixels, all zero; the size is checked.
void allocate(std::uint64_t width, std::uint64_t height, Image* out);

// The caller's palette, or grey (noting it in out->grey) when there is none.
const Palette& paletteOr(const Palette* palette, Image* out);

// Writes count pixels of the given indices, opaque, from rgba on.
void paintIndexed(const unsigned char* indices, std::size_t count,
                  const Palette& palette, unsigned char* rgba) noexcept;

Error decodeTga(Bytes data, Image* out);
Error decodePcx(Bytes data, const Palette* palette, Image* out);
Error decodeWal(Bytes data, const Options& options, Image* out);
Error decodeLmpPicture(Bytes data, const Palette* palette, Image* out);
Error decodeLmpPalette(Bytes data, Image* out);
Error decodeConchars(Bytes data, const Palette* palette, Image* out);

}  // namespace quarnel::art
