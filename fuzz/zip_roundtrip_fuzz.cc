// Round trips of random members through the ZIP writer and back through the
// ZIP reader: names, directory entries, lengths, bytes and order must
// survive, however the data is cut into writes. One writer and one reader
// serve every input, each started afresh, so the decoders and compressors
// are set up once; half the inputs go through a compressor with pieces of
// 700 bytes, so that joining compressed pieces into one stream is tried on
// every kind of data too.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/testing/fake_io.h"
#include "fuzz/members.h"
#include "zip/reader.h"
#include "zip/writer.h"

using namespace quarnel;        // NOLINT(google-build-using-namespace)
using namespace quarnel::fuzz;  // NOLINT(google-build-using-namespace)

namespace {

// A writer of a new archive into sink.
zip::ZipWriter& writer(bool smallPieces, base::Writer* sink) {
  static std::unique_ptr<zip::ZipWriter> writers[2];
  std::unique_ptr<zip::ZipWriter>& w = writers[smallPieces ? 1 : 0];
  if (!w) w = zip::ZipWriter::create(sink, zip::deflateLevel, smallPieces ? 700 : zip::deflatePiece);
  w->reset(sink);
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  const std::vector<Member> members = consumeMembers(fdp);
  base::testing::FakeWriteSeeker out;
  zip::ZipWriter& w = writer(fdp.ConsumeBool(), &out);
  for (const Member& m : members) {
    base::Writer* entry = nullptr;
    check(w.createEntry(m.name, &entry).ok());
    if (!m.name.ends_with('/')) writeInPieces(*entry, m.data, fdp);
  }
  check(w.finish().ok());

  static zip::ZipReader z;
  base::testing::FakeReaderAt src(out.data);
  check(z.init(&src, static_cast<std::int64_t>(out.data.size())).ok());
  check(z.entries().size() == members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    const zip::ZipEntry e = z.entries()[i];
    check(e.name() == members[i].name);
    const bool dir = members[i].name.ends_with('/');
    check(e.isDirectory() == dir);
    if (dir) continue;
    std::unique_ptr<base::Reader> r;
    check(e.openData(&r).ok());
    check(readAll(*r) == members[i].data);
  }
  return 0;
}
