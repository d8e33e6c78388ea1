#include "zip/deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "zip/errors.h"
#include "zip/inflate.h"

namespace quarnel::zip {
namespace {

// Output room for inflating a piece while looking for its block borders;
// the bytes themselves are thrown away.
constexpr std::size_t scratchSize = 64 * 1024;
// What ending a piece may add: one zero byte and an empty stored block.
constexpr std::size_t joinTail = 5;

// Only a fault in the compressor or in this file can produce these.
base::Error internalError(const std::string& what) {
  return base::Error(make_error_code(FlateErrc::internal), "flate: internal error: " + what);
}

// Where the last block of a complete raw Deflate stream begins and how many
// unused bits its final byte has.
struct LastBlock {
  std::uint64_t headerBit = 0;
  unsigned padding = 0;
};

}  // namespace

struct Deflater::Impl {
  libdeflate_compressor* compressor = nullptr;
  z_stream inflater{};
  bool inflaterReady = false;
  std::size_t pieceSize = 0;
  // Left uninitialised, so pages a short stream never reaches are never
  // touched.
  std::unique_ptr<unsigned char[]> in;
  std::unique_ptr<unsigned char[]> out;
  std::size_t outSize = 0;
  std::unique_ptr<unsigned char[]> scratch;

  ~Impl() {
    libdeflate_free_compressor(compressor);
    if (inflaterReady) inflateEnd(&inflater);
  }

  base::Error startInflater();
  base::Error findLastBlock(std::size_t size, LastBlock* last);
  base::Error makeJoinable(std::size_t* size);
};

// Only streams longer than a piece need the inflater, so archives of small
// files never pay for its state.
base::Error Deflater::Impl::startInflater() {
  if (!inflaterReady) {
    if (base::Error err = startRawInflate(&inflater)) return err;
    inflaterReady = true;
    return {};
  }
  if (inflateReset(&inflater) != Z_OK) return internalError("inflateReset failed");
  return {};
}

// zlib's inflate in Z_BLOCK mode returns at every block border and reports in
// data_type whether the block just finished was the final one (64), that it
// stopped at a border (128), and how many bits of the last byte it took are
// still unread (low three bits).
base::Error Deflater::Impl::findLastBlock(std::size_t size, LastBlock* last) {
  if (base::Error err = startInflater()) return err;
  inflater.next_in = out.get();
  inflater.avail_in = static_cast<uInt>(size);
  std::uint64_t header = 0;
  for (;;) {
    inflater.next_out = scratch.get();
    inflater.avail_out = static_cast<uInt>(scratchSize);
    if (inflate(&inflater, Z_BLOCK) != Z_OK) {
      return internalError("compressed piece does not inflate");
    }
    const auto type = static_cast<unsigned>(inflater.data_type);
    if ((type & 128) == 0) continue;
    const unsigned unread = type & 7;
    if ((type & 64) != 0) {
      if (inflater.avail_in != 0) {
        return internalError("compressed piece has bytes after its final block");
      }
      last->headerBit = header;
      last->padding = unread;
      return {};
    }
    header = (size - inflater.avail_in) * 8 - unread;
  }
}

// Turns a complete stream into one that another stream may follow: its final
// block loses the final-block bit, and an empty stored block (three header
// bits, padding to the byte, then LEN 0 and NLEN 0xFFFF) brings the end to a
// byte border, where the next piece's first block starts.
base::Error Deflater::Impl::makeJoinable(std::size_t* size) {
  LastBlock last;
  if (base::Error err = findLastBlock(*size, &last)) return err;
  out[last.headerBit / 8] &= static_cast<unsigned char>(~(1u << (last.headerBit % 8)));
  std::size_t n = *size;
  // The stored block's header bits are zeros; they must land on zero bits.
  out[n - 1] &= static_cast<unsigned char>(0xFFu >> last.padding);
  if (last.padding < 3) out[n++] = 0x00;
  const unsigned char emptyStored[] = {0x00, 0x00, 0xFF, 0xFF};
  std::memcpy(out.get() + n, emptyStored, sizeof emptyStored);
  *size = n + sizeof emptyStored;
  return {};
}

Deflater::Deflater(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}

Deflater::~Deflater() = default;

std::unique_ptr<Deflater> Deflater::create(int level, std::size_t pieceSize) {
  auto impl = std::make_unique<Impl>();
  impl->compressor = libdeflate_alloc_compressor(level);
  // With the level in range, only memory can be missing, and memory runs
  // out the way it does for every allocation: by throwing.
  if (impl->compressor == nullptr) throw std::bad_alloc();
  impl->pieceSize = pieceSize;
  impl->in = std::make_unique_for_overwrite<unsigned char[]>(pieceSize);
  impl->outSize = libdeflate_deflate_compress_bound(impl->compressor, pieceSize) + joinTail;
  impl->out = std::make_unique_for_overwrite<unsigned char[]>(impl->outSize);
  impl->scratch = std::make_unique_for_overwrite<unsigned char[]>(scratchSize);
  return std::unique_ptr<Deflater>(new Deflater(std::move(impl)));
}

void Deflater::start(base::Writer* dst) noexcept {
  dst_ = dst;
  held_ = 0;
  compressed_ = 0;
}

base::Error Deflater::write(base::Bytes buf, std::size_t* n) {
  *n = 0;
  while (!buf.empty()) {
    // A full piece goes out only once more input shows it is not the last.
    if (held_ == impl_->pieceSize) {
      if (base::Error err = flushPiece(false)) return err;
    }
    const std::size_t take = std::min(buf.size(), impl_->pieceSize - held_);
    std::memcpy(impl_->in.get() + held_, buf.data(), take);
    held_ += take;
    *n += take;
    buf = buf.subspan(take);
  }
  return {};
}

base::Error Deflater::finish() { return flushPiece(true); }

base::Error Deflater::flushPiece(bool last) {
  std::size_t size = libdeflate_deflate_compress(
      impl_->compressor, impl_->in.get(), held_, impl_->out.get(),
      impl_->outSize - joinTail);
  if (size == 0) return internalError("compressed piece exceeds its bound");
  held_ = 0;
  if (!last) {
    if (base::Error err = impl_->makeJoinable(&size)) return err;
  }
  std::size_t put = 0;
  base::Error err = dst_->write(base::Bytes(impl_->out.get(), size), &put);
  compressed_ += put;
  return err;
}

}  // namespace quarnel::zip
