#include "zip/inflate.h"

#if QUARNEL_ISAL
#include <isa-l/igzip_lib.h>
#else
// Without ISA-L zlib decodes everything: the fast decoder reports itself
// stuck at once and its state is never made.
struct inflate_state {};
#endif
#include <zlib.h>

#include <algorithm>
#include <new>
#include <string>

#include "zip/errors.h"

namespace quarnel::zip {
namespace {

// Compressed bytes fetched by one read of the source.
constexpr std::size_t inChunk = 32768;

}  // namespace

Inflater::Inflater(base::SectionReader compressed, std::int64_t size)
    // Default-initialised: isal_inflate_init sets every field it reads, and
    // zeroing the 85 KiB state per entry would cost more than small entries
    // take to decode.
    : fast_(QUARNEL_ISAL ? new inflate_state : nullptr) {
  reset(compressed, size);
}

Inflater::~Inflater() {
  if (referee_) inflateEnd(referee_.get());
}

void Inflater::reset(base::SectionReader compressed, std::int64_t size) {
  src_ = compressed;
  size_ = size;
  delivered_ = 0;
  // No bigger than the data itself, so a thousand tiny entries do not each
  // cost a full chunk.
  inCap_ = static_cast<std::size_t>(std::clamp<std::int64_t>(
      compressed.size(), 0, static_cast<std::int64_t>(inChunk)));
  if (inCap_ > inAllocated_) {
    in_.reset(new unsigned char[inCap_]);
    inAllocated_ = inCap_;
  }
  inPos_ = 0;
  inEnd_ = false;
#if QUARNEL_ISAL
  isal_inflate_init(fast_.get());
  fast_->crc_flag = ISAL_DEFLATE;
  fast_->hist_bits = 0;
#endif
  refereeing_ = false;
}

base::Error Inflater::read(base::MutableBytes buf, std::size_t* n) {
  *n = 0;
  if (delivered_ >= size_) return base::StreamErrc::eof;
  buf = buf.first(static_cast<std::size_t>(std::min<std::int64_t>(
      static_cast<std::int64_t>(buf.size()), size_ - delivered_)));
  if (buf.empty()) return {};
  if (!refereeing_) {
    bool stuck = false;
    if (base::Error err = readFast(buf, n, &stuck)) {
      *n = 0;
      return err;
    }
    if (!stuck) {
      delivered_ += static_cast<std::int64_t>(*n);
      return {};
    }
    *n = 0;
    if (base::Error err = startReferee(buf, delivered_)) return err;
  }
  base::Error err = readReferee(buf, n);
  delivered_ += static_cast<std::int64_t>(*n);
  return err;
}

base::Error Inflater::readFast(base::MutableBytes out, std::size_t* n, bool* stuck) {
#if !QUARNEL_ISAL
  static_cast<void>(out);
  static_cast<void>(n);
  *stuck = true;
  return {};
#else
  inflate_state& s = *fast_;
  s.next_out = out.data();
  s.avail_out = static_cast<std::uint32_t>(out.size());
  while (s.avail_out > 0) {
    if (s.avail_in == 0 && !inEnd_) {
      std::size_t got = 0;
      if (base::Error err = fill(&got)) return err;
      s.next_in = in_.get();
      s.avail_in = static_cast<std::uint32_t>(got);
    }
    const std::uint32_t inBefore = s.avail_in;
    const std::uint32_t outBefore = s.avail_out;
    const int ret = isal_inflate(&s);
    // ISA-L can write a bad match's bytes in the very call that reports the
    // bad distance, and can withhold the last decodable bytes when what
    // follows them is damaged or missing. Either way the bytes of this read
    // are dropped and zlib settles what the stream really holds.
    const bool finishedShort =
        s.block_state == ISAL_BLOCK_FINISH && s.avail_out > 0;
    const bool noProgress = s.avail_in == inBefore && s.avail_out == outBefore;
    if (ret < 0 || finishedShort || noProgress) {
      *stuck = true;
      return {};
    }
  }
  *n = out.size();
  return {};
#endif
}

base::Error Inflater::verify() {
  // Bytes that zlib delivered itself need no second opinion.
  if (refereeing_ && delivered_ == size_) return {};
  std::unique_ptr<unsigned char[]> scratch(new unsigned char[inChunk]);
  return startReferee(base::MutableBytes(scratch.get(), inChunk), size_);
}

// Restarts decoding with zlib from the first compressed byte and decodes,
// into scratch, the first `skip` bytes, which the caller already has.
base::Error Inflater::startReferee(base::MutableBytes scratch, std::int64_t skip) {
  if (!referee_) {
    auto z = std::make_unique<z_stream>();
    if (base::Error err = startRawInflate(z.get())) return err;
    referee_ = std::move(z);
  } else {
    // Cannot fail on a stream that inflateInit2 set up.
    inflateReset(referee_.get());
  }
  refereeing_ = true;
  referee_->next_in = nullptr;
  referee_->avail_in = 0;
  inPos_ = 0;
  inEnd_ = false;
  while (skip > 0) {
    const base::MutableBytes part = scratch.first(static_cast<std::size_t>(
        std::min<std::int64_t>(skip, static_cast<std::int64_t>(scratch.size()))));
    std::size_t got = 0;
    if (base::Error err = readReferee(part, &got)) return err;
    skip -= static_cast<std::int64_t>(got);
  }
  return {};
}

base::Error Inflater::readReferee(base::MutableBytes out, std::size_t* n) {
  z_stream& z = *referee_;
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  base::Error err;
  while (z.avail_out > 0) {
    if (z.avail_in == 0 && !inEnd_) {
      std::size_t got = 0;
      if ((err = fill(&got))) break;
      z.next_in = in_.get();
      z.avail_in = static_cast<uInt>(got);
    }
    const int ret = inflate(&z, Z_NO_FLUSH);
    // A full buffer wins over whatever zlib met after its last byte: a fault
    // beyond the bytes asked for is not this read's business, and zlib
    // repeats it on the next call if the caller asks for more.
    if (z.avail_out == 0) break;
    if (ret == Z_DATA_ERROR) {
      err = corruptInput(static_cast<std::int64_t>(z.total_in));
      break;
    }
    if (ret == Z_MEM_ERROR) throw std::bad_alloc();
    if (ret == Z_STREAM_END || (z.avail_in == 0 && inEnd_)) {
      err = base::StreamErrc::unexpectedEof;
      break;
    }
  }
  *n = out.size() - z.avail_out;
  return err;
}

base::Error Inflater::fill(std::size_t* got) {
  base::Error err = src_.readAt(base::MutableBytes(in_.get(), inCap_), inPos_, got);
  inPos_ += static_cast<std::int64_t>(*got);
  if (err == base::StreamErrc::eof) {
    inEnd_ = true;
    return {};
  }
  return err;
}

base::Error startRawInflate(z_stream_s* z) {
  const int ret = inflateInit2(z, -MAX_WBITS);
  if (ret == Z_OK) return {};
  if (ret == Z_MEM_ERROR) throw std::bad_alloc();
  return base::Error(make_error_code(FlateErrc::zlibInit),
                         std::string("flate: zlib init failed: ") + zError(ret));
}

}  // namespace quarnel::zip
