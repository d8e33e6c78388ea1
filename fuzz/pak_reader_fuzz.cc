// Opens any bytes as a PAK archive, then reads every member to its end.
// Whatever the input, the reader must neither crash nor read outside the
// bytes it was given nor hand out more than a member's recorded length.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pak999999/reader.h"
#include "platform/testing/fake_io.h"

using namespace quarnel;  // NOLINT(google-build-using-namespace)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::testing::FakeReaderAt src(std::vector<unsigned char>(data, data + size));
  pak999999::Reader r;
  if (r.init(&src, static_cast<std::int64_t>(size))) return 0;
  unsigned char buf[32768];
  for (const pak999999::File& f : r.File()) {
    platform::SectionReader m = f.Open();
    std::uint64_t total = 0;
    for (;;) {
      std::size_t n = 0;
      platform::Error err = m.read(buf, &n);
      total += n;
      if (err) break;
    }
    if (total > f.Filelen() || f.Name().size() > pak999999::MaxFileName) std::abort();
  }
  return 0;
}
