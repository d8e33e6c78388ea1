// Round trips of random members: through the PAK writer and back through
// the PAK reader, and through the ZIP writer and back through the ZIP
// reader. Names, lengths, bytes and order must survive.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pak999999/reader.h"
#include "pak999999/writer.h"
#include "platform/testing/fake_io.h"
#include "zip/reader.h"
#include "zip/writer.h"

using namespace quarnel;  // NOLINT(google-build-using-namespace)

namespace {

using Blob = std::vector<unsigned char>;

struct Member {
  std::string name;
  Blob data;
};

void check(bool ok) {
  if (!ok) std::abort();
}

// Writes data in pieces whose sizes the input chooses.
void writeInPieces(platform::Writer& w, const Blob& data, FuzzedDataProvider& fdp) {
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t n = fdp.ConsumeIntegralInRange<std::size_t>(1, data.size() - at);
    std::size_t put = 0;
    check(w.write(platform::Bytes(data.data() + at, n), &put).ok() && put == n);
    at += n;
  }
}

Blob readAll(platform::Reader& r) {
  Blob out;
  unsigned char buf[4096];
  for (;;) {
    std::size_t n = 0;
    platform::Error err = r.read(buf, &n);
    out.insert(out.end(), buf, buf + n);
    if (err == platform::StreamErrc::eof) return out;
    check(err.ok());
  }
}

void pakRoundTrip(const std::vector<Member>& members, FuzzedDataProvider& fdp) {
  platform::testing::FakeWriteSeeker out;
  std::unique_ptr<pak999999::Writer> w;
  check(pak999999::NewWriter(&out, &w).ok());
  for (const Member& m : members) {
    check(w->Create(m.name).ok());
    writeInPieces(*w, m.data, fdp);
  }
  check(w->Close().ok());
  platform::testing::FakeReaderAt src(out.data);
  pak999999::Reader r;
  check(r.init(&src, static_cast<std::int64_t>(out.data.size())).ok());
  check(r.File().size() == members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    // The reader cuts a name at its first NUL.
    const std::string& name = members[i].name;
    check(r.File()[i].Name() == std::string_view(name).substr(0, name.find('\0')));
    platform::SectionReader m = r.File()[i].Open();
    check(readAll(m) == members[i].data);
  }
}

void zipRoundTrip(const std::vector<Member>& members, FuzzedDataProvider& fdp) {
  platform::testing::FakeWriteSeeker out;
  std::unique_ptr<zip::ZipWriter> w;
  check(zip::ZipWriter::create(&out, &w).ok());
  for (const Member& m : members) {
    platform::Writer* entry = nullptr;
    check(w->createEntry(m.name, &entry).ok());
    if (!m.name.ends_with('/')) writeInPieces(*entry, m.data, fdp);
  }
  check(w->finish().ok());
  platform::testing::FakeReaderAt src(out.data);
  zip::ZipReader z;
  check(z.init(&src, static_cast<std::int64_t>(out.data.size())).ok());
  check(z.entries().size() == members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    const zip::ZipEntry& e = z.entries()[i];
    check(e.name() == members[i].name);
    const bool dir = members[i].name.ends_with('/');
    check(e.isDirectory() == dir);
    if (dir) continue;
    std::unique_ptr<platform::Reader> r;
    check(e.open(&r).ok());
    check(readAll(*r) == members[i].data);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  std::vector<Member> members(fdp.ConsumeIntegralInRange<std::size_t>(0, 8));
  for (Member& m : members) {
    m.name = fdp.ConsumeRandomLengthString(pak999999::MaxFileName);
    m.data = fdp.ConsumeBytes<unsigned char>(fdp.ConsumeIntegralInRange<std::size_t>(0, 4096));
  }
  pakRoundTrip(members, fdp);
  zipRoundTrip(members, fdp);
  return 0;
}
