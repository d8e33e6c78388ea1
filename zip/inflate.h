// Streaming decompression of raw Deflate data (RFC 1951) whose decompressed
// length is known in advance, as ZIP entries record it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/io.h"
#include "base/section.h"

struct inflate_state;
struct z_stream_s;

namespace quarnel::zip {

// A Reader of the bytes that a Deflate stream yields, exactly `size` of them.
//
// Sound data is decoded by ISA-L. Whenever ISA-L reports a fault or stops
// short of `size`, zlib decodes the stream again from its first byte, the
// bytes already delivered are skipped, and zlib's result stands: its further
// bytes, or its verdict on the fault. Only the bytes of a call that passed
// its status check are ever delivered, so damaged data never leaks out.
// A build without ISA-L (QUARNEL_ISAL off) decodes with zlib alone, with
// the same results.
class Inflater final : public base::Reader {
 public:
  // compressed: the Deflate data, read from its offset 0 on with positioned
  // reads; bytes beyond its end are never read. It must outlive the Inflater,
  // or its use until reset.
  Inflater(base::SectionReader compressed, std::int64_t size);
  ~Inflater() override;
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Starts over on another stream, exactly as a new Inflater would, keeping
  // the decoders' memory: the state of both is large, and entries of a few
  // bytes would otherwise spend most of their time setting it up.
  void reset(base::SectionReader compressed, std::int64_t size);

  // Delivers up to buf.size() further bytes, never more than `size` in all;
  // once `size` bytes are out, StreamErrc::eof with none. Data that ends
  // before `size` bytes gives StreamErrc::unexpectedEof, malformed data
  // gives corruptInput() with the count of compressed bytes consumed when
  // the fault was met; a fault after the last byte needed is never met.
  // Errors of the source pass through. zlib that cannot start, when it is
  // first needed, gives FlateErrc::zlibInit.
  base::Error read(base::MutableBytes buf, std::size_t* n) override;

  // zlib's verdict on the whole stream, decoded again from its first byte
  // up to `size` bytes with the output thrown away: none when it yields
  // them all, otherwise the error read() gives under zlib alone. ISA-L
  // accepts some streams zlib refuses (incomplete or over-subscribed
  // Huffman codes, for one), so callers that cannot confirm the bytes
  // delivered by other means, such as a CRC-32, ask for this verdict.
  base::Error verify();

 private:
  base::Error readFast(base::MutableBytes out, std::size_t* n, bool* stuck);
  base::Error startReferee(base::MutableBytes scratch, std::int64_t skip);
  base::Error readReferee(base::MutableBytes out, std::size_t* n);
  base::Error fill(std::size_t* got);

  base::SectionReader src_;
  std::int64_t size_ = 0;
  std::int64_t delivered_ = 0;
  // Compressed bytes fetched by one read: no more than the data holds.
  std::size_t inCap_ = 0;
  std::size_t inAllocated_ = 0;
  std::unique_ptr<unsigned char[]> in_;
  std::int64_t inPos_ = 0;
  bool inEnd_ = false;
  std::unique_ptr<inflate_state> fast_;
  // zlib's state is made the first time zlib is needed and kept from then
  // on; refereeing_ tells whether zlib decodes the current stream.
  std::unique_ptr<z_stream_s> referee_;
  bool refereeing_ = false;
};

// Starts zlib's decoder for raw Deflate (no zlib or gzip wrapper) in z.
// zlib out of memory throws std::bad_alloc like any allocation; any other
// refusal is FlateErrc::zlibInit with zlib's reason. Only after success does
// z need inflateEnd.
base::Error startRawInflate(z_stream_s* z);

}  // namespace quarnel::zip
