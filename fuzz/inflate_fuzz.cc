// Differential test of Deflate decoding as the ZIP-to-PAK conversion does
// it. The input holds the entry's uncompressed size (4 bytes), its recorded
// CRC-32 (4 bytes) and then its raw Deflate data; it is wrapped in a
// one-entry ZIP archive and read through the ZIP reader (ISA-L with its zlib
// referee). The verdict must be zlib's alone, then the CRC-32 rule, and on
// success the bytes must be zlib's. The one allowed difference: bytes that
// the recorded CRC-32 confirms.
//
// One zlib stream and one ZIP reader serve every input, each started
// afresh, so that the decoders' large states are set up once rather than
// per input, and the reader hands each entry the decoder of the one before.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/endian.h"
#include "base/testing/fake_io.h"
#include "zip/crc32.h"
#include "zip/errors.h"
#include "zip/format.h"
#include "zip/reader.h"

using namespace quarnel;  // NOLINT(google-build-using-namespace)

namespace {

constexpr std::size_t chunkSize = 32768;

// Kept from input to input, so that output buffers grow once.
struct Outcome {
  std::vector<unsigned char> bytes;
  std::string verdict;  // empty when all bytes needed were delivered

  void clear() {
    bytes.clear();
    verdict.clear();
  }
};

// zlib alone: compressed input in 32 KiB pieces, output asked for in reads
// of at most 32 KiB, stopping as soon as `need` bytes are out.
void zlibAlone(const unsigned char* in, std::size_t inLen, std::size_t need, Outcome& o) {
  o.clear();
  static z_stream z = [] {
    z_stream fresh{};
    if (inflateInit2(&fresh, -MAX_WBITS) != Z_OK) std::abort();
    return fresh;
  }();
  if (inflateReset(&z) != Z_OK) std::abort();
  z.next_in = nullptr;
  z.avail_in = 0;
  std::size_t fed = 0;
  unsigned char buf[chunkSize];
  while (o.bytes.size() < need && o.verdict.empty()) {
    const std::size_t want = std::min(chunkSize, need - o.bytes.size());
    z.next_out = buf;
    z.avail_out = static_cast<uInt>(want);
    while (z.avail_out > 0) {
      if (z.avail_in == 0 && fed < inLen) {
        const std::size_t take = std::min(chunkSize, inLen - fed);
        z.next_in = const_cast<unsigned char*>(in + fed);
        z.avail_in = static_cast<uInt>(take);
        fed += take;
      }
      const int ret = inflate(&z, Z_NO_FLUSH);
      if (z.avail_out == 0) break;
      if (ret == Z_DATA_ERROR) {
        o.verdict = zip::corruptInput(static_cast<std::int64_t>(z.total_in)).message();
        break;
      }
      if (ret == Z_STREAM_END || (z.avail_in == 0 && fed == inLen)) {
        o.verdict = "unexpected EOF";
        break;
      }
    }
    o.bytes.insert(o.bytes.end(), buf, buf + (want - z.avail_out));
  }
}

std::vector<unsigned char> oneEntryZip(const unsigned char* data, std::size_t len,
                                       std::uint32_t size, std::uint32_t crc) {
  std::vector<unsigned char> out(zip::localFileHeaderSize);
  zip::LocalFileHeader lh;
  lh.method = zip::methodDeflate;
  lh.nameLength = 1;
  lh.encode(out.data());
  out.push_back('x');
  out.insert(out.end(), data, data + len);
  const std::size_t dirAt = out.size();
  zip::CentralFileHeader ch;
  ch.method = zip::methodDeflate;
  ch.crc32 = crc;
  ch.compressedSize = static_cast<std::uint32_t>(len);
  ch.uncompressedSize = size;
  ch.nameLength = 1;
  out.resize(dirAt + zip::centralFileHeaderSize);
  ch.encode(out.data() + dirAt);
  out.push_back('x');
  zip::EndRecord end;
  end.entriesOnDisk = end.entriesTotal = 1;
  end.directorySize = static_cast<std::uint32_t>(out.size() - dirAt);
  end.directoryOffset = static_cast<std::uint32_t>(dirAt);
  const std::size_t endAt = out.size();
  out.resize(endAt + zip::endRecordSize);
  end.encode(out.data() + endAt);
  return out;
}

void ours(const std::vector<unsigned char>& archive, Outcome& o) {
  o.clear();
  base::testing::FakeReaderAt src(archive);
  static zip::ZipReader zip;
  if (base::Error err = zip.init(&src, static_cast<std::int64_t>(archive.size()))) std::abort();
  const zip::ZipEntry e = zip.entries()[0];
  std::unique_ptr<base::Reader> r;
  if (base::Error err = e.openData(&r)) {
    o.verdict = err.message();
    return;
  }
  unsigned char buf[chunkSize];
  while (o.bytes.size() < e.uncompressedSize()) {
    const std::size_t want = std::min<std::uint64_t>(chunkSize, e.uncompressedSize() - o.bytes.size());
    std::size_t n = 0;
    base::Error err = r->read(base::MutableBytes(buf, want), &n);
    if (n > want) std::abort();
    o.bytes.insert(o.bytes.end(), buf, buf + n);
    if (err) {
      o.verdict = err.message();
      break;
    }
  }
}

std::uint32_t crcOf(const std::vector<unsigned char>& b) { return zip::crc32(0, b); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  // Eight reads of 32 KiB, each reaching back a full window into the one
  // before: longer output only repeats that at a higher cost.
  const std::uint32_t need = base::getLe32(data) % (256u << 10);
  const std::uint32_t crc = base::getLe32(data + 4);
  static Outcome want;
  static Outcome got;
  zlibAlone(data + 8, size - 8, need, want);
  if (want.verdict.empty() && crcOf(want.bytes) != crc) {
    want.verdict = "zip: checksum error";
  }
  ours(oneEntryZip(data + 8, size - 8, need, crc), got);
  const bool confirmedByCrc =
      got.verdict.empty() && got.bytes.size() == need && crcOf(got.bytes) == crc;
  if (confirmedByCrc) return 0;
  if (got.verdict != want.verdict || (want.verdict.empty() && got.bytes != want.bytes)) {
    std::fprintf(stderr, "need %u: zlib %zu bytes \"%s\", ours %zu bytes \"%s\"\n", need,
                 want.bytes.size(), want.verdict.c_str(), got.bytes.size(), got.verdict.c_str());
    std::abort();
  }
  return 0;
}
