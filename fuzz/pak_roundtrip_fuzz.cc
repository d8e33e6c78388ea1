// Round trips of random members through the PAK writer and back through the
// PAK reader: names (up to their first NUL), lengths, bytes and order must
// survive, however the data is cut into writes.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/testing/fake_io.h"
#include "fuzz/members.h"
#include "pak999999/reader.h"
#include "pak999999/writer.h"

using namespace quarnel;        // NOLINT(google-build-using-namespace)
using namespace quarnel::fuzz;  // NOLINT(google-build-using-namespace)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  const std::vector<Member> members = consumeMembers(fdp);
  base::testing::FakeWriteSeeker out;
  std::unique_ptr<pak999999::Writer> w;
  check(pak999999::NewWriter(&out, &w).ok());
  for (const Member& m : members) {
    check(w->Create(m.name).ok());
    writeInPieces(*w, m.data, fdp);
  }
  check(w->Close().ok());
  base::testing::FakeReaderAt src(out.data);
  pak999999::Reader r;
  check(r.init(&src, static_cast<std::int64_t>(out.data.size())).ok());
  check(r.File().size() == members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    // The reader cuts a name at its first NUL.
    const std::string& name = members[i].name;
    check(r.File()[i].Name() == std::string_view(name).substr(0, name.find('\0')));
    base::SectionReader m = r.File()[i].Open();
    check(readAll(m) == members[i].data);
  }
  return 0;
}
