// Raw Deflate (RFC 1951, no zlib or gzip wrapper) at level 5 over a stream
// of any length, in memory that does not grow with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/io.h"

namespace quarnel::zip {

// Input held before it is compressed in one call. A longer stream becomes
// several independently compressed pieces joined into one Deflate stream.
inline constexpr std::size_t deflatePiece = std::size_t{1} << 20;

// The compression level archives are written with.
inline constexpr int deflateLevel = 5;

// A Deflate compressor that writes its output to a sink. One instance serves
// any number of streams in turn (start, write, finish), so that the buffers
// and the compressor's tables are allocated once.
//
// Each piece is compressed on its own, so matches never reach back into an
// earlier piece; the cost is a fraction of a percent in size. Bytes are held
// until a piece is full and more input arrives, so a stream of at most one
// piece is compressed in one call, exactly as a whole-buffer compressor
// would.
class Deflater final : public base::Writer {
 public:
  // Allocates the compressor for level, which must be 0 to 12 (libdeflate's
  // scale: 0 stores, 1 to 12 compress), and buffers for pieces of pieceSize
  // bytes. Other levels and piece sizes serve tests. Only memory can run
  // short here, and that throws std::bad_alloc.
  static std::unique_ptr<Deflater> create(int level = deflateLevel,
                                          std::size_t pieceSize = deflatePiece);
  ~Deflater() override;
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Begins a new stream whose compressed bytes go to dst, which must outlive
  // the stream. Any stream not finished is abandoned.
  void start(base::Writer* dst) noexcept;

  // Takes uncompressed bytes; all of them are accepted unless the sink
  // fails, whose error is returned. A stream longer than one piece needs
  // zlib to find where each piece's blocks end; zlib that cannot start
  // gives FlateErrc::zlibInit.
  base::Error write(base::Bytes buf, std::size_t* n) override;

  // Compresses what is held as the stream's final piece and sends it out.
  base::Error finish();

  // Compressed bytes handed to the sink since start.
  std::uint64_t compressedSize() const noexcept { return compressed_; }

 private:
  struct Impl;
  explicit Deflater(std::unique_ptr<Impl> impl) noexcept;
  base::Error flushPiece(bool last);

  std::unique_ptr<Impl> impl_;
  base::Writer* dst_ = nullptr;
  std::size_t held_ = 0;
  std::uint64_t compressed_ = 0;
};

}  // namespace quarnel::zip
