// Copying between streams in bounded chunks, and between files inside the
// kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/io.h"
#include "platform/file.h"

namespace quarnel::platform {

// Largest chunk moved by one read and one write.
inline constexpr std::size_t copyChunk = 32768;

// Copies exactly n bytes from src to dst, reading at most copyChunk bytes at
// a time and handing each piece read to dst in one write. When src ends
// before n bytes it fails with StreamErrc::eof. *copied counts the bytes dst
// accepted.
base::Error copyN(base::Writer& dst, base::Reader& src, std::int64_t n, std::int64_t* copied);

// Lets the system copy up to n bytes from src to dst at dst's position
// (which advances), without passing them through the process. src is read
// from offset *off when one is given, and its position is left alone;
// otherwise from its position, which advances. Returns how many bytes it
// copied. It stops early, without a report, wherever the system declines or
// fails, so callers finish the rest with a plain copy and get exactly the
// results and failures of one. A system without the facility is asked once
// per process.
std::int64_t copyFileRange(File& src, std::optional<std::int64_t> off,
                           File& dst, std::int64_t n) noexcept;

}  // namespace quarnel::platform
