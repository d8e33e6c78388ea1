// Copying between streams in bounded chunks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/io.h"

namespace quarnel::platform {

// Largest chunk moved by one read and one write.
inline constexpr std::size_t copyChunk = 32768;

// Copies exactly n bytes from src to dst, reading at most copyChunk bytes at
// a time and handing each piece read to dst in one write. When src ends
// before n bytes it fails with StreamErrc::eof. *copied counts the bytes dst
// accepted.
Error copyN(Writer& dst, Reader& src, std::int64_t n, std::int64_t* copied);

// Lets the kernel copy up to n bytes from descriptor srcFd, from offset off
// on, to descriptor dstFd at its current position (which advances), without
// passing them through user space. Returns how many it copied. It stops
// early, without a report, wherever the kernel declines or fails, so callers
// finish the rest with copyN and get exactly the results and failures of a
// plain copy.
std::int64_t copyFileRange(int srcFd, std::int64_t off, int dstFd,
                           std::int64_t n) noexcept;

}  // namespace quarnel::platform
