// Opens any bytes as a ZIP archive, then streams every file entry the way
// the ZIP-to-PAK conversion does: reads of at most 32 KiB until the entry's
// recorded size is reached or the stream fails. The reader must not crash,
// over-allocate, read outside the input or deliver more than recorded.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/testing/fake_io.h"
#include "zip/reader.h"

using namespace quarnel;  // NOLINT(google-build-using-namespace)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  base::testing::FakeReaderAt src(std::vector<unsigned char>(data, data + size));
  // One reader for every input, started afresh each time: opening must not
  // depend on what the reader held before.
  static zip::ZipReader zip;
  if (zip.init(&src, static_cast<std::int64_t>(size))) return 0;
  unsigned char buf[32768];
  for (const zip::ZipEntry& e : zip.entries()) {
    if (e.isDirectory()) continue;
    std::unique_ptr<base::Reader> r;
    if (e.openData(&r)) continue;
    std::uint64_t total = 0;
    while (total < e.uncompressedSize()) {
      const std::uint64_t want = std::min<std::uint64_t>(sizeof buf, e.uncompressedSize() - total);
      std::size_t n = 0;
      base::Error err = r->read(base::MutableBytes(buf, want), &n);
      total += n;
      if (n > want) std::abort();
      if (err) break;
    }
    if (total > e.uncompressedSize()) std::abort();
  }
  return 0;
}
