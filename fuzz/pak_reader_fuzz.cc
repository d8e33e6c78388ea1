// Opens any bytes as a PAK archive, straight from memory, then reads every
// member to its end. Whatever the input, the reader must neither crash nor
// read outside the bytes it was given nor hand out more than a member's
// recorded length; File::Read must give the first bytes the stream gives,
// and Find must lead back to the first member of each name.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "pak999999/reader.h"

using namespace quarnel;  // NOLINT(google-build-using-namespace)

namespace {

// Find scans the whole directory, so only the first members are looked up:
// enough for every name an input of a few kilobytes holds.
constexpr std::size_t lookups = 64;

void check(const pak999999::Reader& r, const pak999999::File& f, std::size_t index) {
  static unsigned char buf[32768];
  unsigned char head[512];
  std::size_t headLength = 0;
  const base::Error headErr = f.Read(head, &headLength);
  if (headLength > std::min<std::size_t>(sizeof head, f.Filelen())) std::abort();
  base::SectionReader m = f.Open();
  std::uint64_t total = 0;
  for (;;) {
    std::size_t n = 0;
    base::Error err = m.read(buf, &n);
    if (total == 0 && std::memcmp(buf, head, std::min(n, headLength)) != 0) std::abort();
    total += n;
    if (err) break;
  }
  if (!headErr && headLength > total) std::abort();
  if (total > f.Filelen() || f.Name().size() > pak999999::MaxFileName) std::abort();
  if (index >= lookups) return;
  const pak999999::File* found = r.Find(f.Name());
  if (found == nullptr || found->Name() != f.Name() || found > &f) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<pak999999::Reader> r;
  if (pak999999::OpenReaderMemory({data, size}, &r)) return 0;
  std::size_t index = 0;
  for (const pak999999::File& f : r->File()) check(*r, f, index++);
  return 0;
}
