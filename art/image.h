// What the decoders produce and what paletted images are coloured with, and
// the largest image any decoder makes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace quarnel::art {

// The largest image decoded: at most MaxSide pixels each way and MaxPixels
// in all (256 MiB of RGBA). Larger headers are refused before anything is
// allocated.
inline constexpr std::uint32_t MaxSide = 16384;
inline constexpr std::uint64_t MaxPixels = std::uint64_t{1} << 26;

// A decoded image: width × height pixels, row by row from the top, each
// pixel four bytes R, G, B, A. rgba.size() is exactly width * height * 4.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<unsigned char> rgba;
  // A paletted image that had neither a palette of its own nor one from the
  // caller, and so shows its colour indices as grey levels.
  bool grey = false;
};

// 256 colours, three bytes each (R, G, B): the layout of a palette.lmp and
// of the table at the end of an 8-bit PCX file.
struct Palette {
  std::array<unsigned char, 768> rgb{};
};

// Index i shown as the grey level i.
Palette greyPalette() noexcept;

}  // namespace quarnel::art
