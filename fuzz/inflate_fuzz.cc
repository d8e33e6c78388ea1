// Differential test of Deflate decoding as the ZIP-to-PAK conversion does
// it. The input holds the entry's uncompressed size (4 bytes), its recorded
// CRC-32 (4 bytes) and then its raw Deflate data; it is wrapped in a
// one-entry ZIP archive and read through the ZIP reader (ISA-L with its zlib
// referee). The verdict must be zlib's alone, then the CRC-32 rule, and on
// success the bytes must be zlib's. The one allowed difference: bytes that
// the recorded, non-zero CRC-32 confirms.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "zip/crc32.h"
#include "platform/endian.h"
#include "platform/testing/fake_io.h"
#include "zip/errors.h"
#include "zip/format.h"
#include "zip/reader.h"

using namespace quarnel;  // NOLINT(google-build-using-namespace)

namespace {

constexpr std::size_t chunkSize = 32768;

struct Outcome {
  std::vector<unsigned char> bytes;
  std::string verdict;  // empty when all bytes needed were delivered
};

// zlib alone: compressed input in 32 KiB pieces, output asked for in reads
// of at most 32 KiB, stopping as soon as `need` bytes are out.
Outcome zlibAlone(const unsigned char* in, std::size_t inLen, std::size_t need) {
  Outcome o;
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) std::abort();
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
  inflateEnd(&z);
  return o;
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

Outcome ours(const std::vector<unsigned char>& archive) {
  Outcome o;
  platform::testing::FakeReaderAt src(archive);
  zip::ZipReader zip;
  if (platform::Error err = zip.init(&src, static_cast<std::int64_t>(archive.size()))) std::abort();
  const zip::ZipEntry& e = zip.entries()[0];
  std::unique_ptr<platform::Reader> r;
  if (platform::Error err = e.open(&r)) {
    o.verdict = err.message();
    return o;
  }
  unsigned char buf[chunkSize];
  while (o.bytes.size() < e.uncompressedSize()) {
    const std::size_t want = std::min<std::uint64_t>(chunkSize, e.uncompressedSize() - o.bytes.size());
    std::size_t n = 0;
    platform::Error err = r->read(platform::MutableBytes(buf, want), &n);
    if (n > want) std::abort();
    o.bytes.insert(o.bytes.end(), buf, buf + n);
    if (err) {
      o.verdict = err.message();
      break;
    }
  }
  return o;
}

std::uint32_t crcOf(const std::vector<unsigned char>& b) { return zip::crc32(0, b); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  // Bounded so that one input cannot ask for gigabytes of output.
  const std::uint32_t need = platform::getLe32(data) % (4u << 20);
  const std::uint32_t crc = platform::getLe32(data + 4);
  Outcome want = zlibAlone(data + 8, size - 8, need);
  if (want.verdict.empty() && crc != 0 && crcOf(want.bytes) != crc) {
    want.verdict = "zip: checksum error";
  }
  const Outcome got = ours(oneEntryZip(data + 8, size - 8, need, crc));
  const bool confirmedByCrc =
      got.verdict.empty() && crc != 0 && got.bytes.size() == need && crcOf(got.bytes) == crc;
  if (confirmedByCrc) return 0;
  if (got.verdict != want.verdict || (want.verdict.empty() && got.bytes != want.bytes)) {
    std::fprintf(stderr, "need %u: zlib %zu bytes \"%s\", ours %zu bytes \"%s\"\n", need,
                 want.bytes.size(), want.verdict.c_str(), got.bytes.size(), got.verdict.c_str());
    std::abort();
  }
  return 0;
}
