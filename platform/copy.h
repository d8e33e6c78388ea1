// Copying between streams in bounded chunks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/io.h"

namespace platform {

// Largest chunk moved by one read and one write.
inline constexpr std::size_t kCopyChunk = 32768;

// Copies exactly n bytes from src to dst, reading at most kCopyChunk bytes at
// a time and handing each piece read to dst in one write. When src ends
// before n bytes it fails with StreamErrc::eof. *copied counts the bytes dst
// accepted.
Error copyN(Writer& dst, Reader& src, std::int64_t n, std::int64_t* copied);

}  // namespace platform
