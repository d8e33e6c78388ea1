// Random members for the round-trip targets, made the same way by each so
// that one input means the same members to both.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/io.h"
#include "pak999999/format.h"

namespace quarnel::fuzz {

using Blob = std::vector<unsigned char>;

struct Member {
  std::string name;
  Blob data;
};

// Ends the run with the place of the failed check, for the report.
inline void check(bool ok, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "check failed at %s:%d\n", file, line);
  std::abort();
}

// Up to 8 members with names of up to 56 bytes and up to 4 KiB of data:
// more or longer adds nothing the writers and readers treat differently.
inline std::vector<Member> consumeMembers(FuzzedDataProvider& fdp) {
  std::vector<Member> members(fdp.ConsumeIntegralInRange<std::size_t>(0, 8));
  for (Member& m : members) {
    m.name = fdp.ConsumeRandomLengthString(pak999999::MaxFileName);
    m.data = fdp.ConsumeBytes<unsigned char>(fdp.ConsumeIntegralInRange<std::size_t>(0, 4096));
  }
  return members;
}

// Writes data in pieces whose sizes the input chooses.
inline void writeInPieces(base::Writer& w, const Blob& data, FuzzedDataProvider& fdp) {
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t n = fdp.ConsumeIntegralInRange<std::size_t>(1, data.size() - at);
    std::size_t put = 0;
    check(w.write(base::Bytes(data.data() + at, n), &put).ok() && put == n);
    at += n;
  }
}

inline Blob readAll(base::Reader& r) {
  Blob out;
  unsigned char buf[4096];
  for (;;) {
    std::size_t n = 0;
    base::Error err = r.read(buf, &n);
    out.insert(out.end(), buf, buf + n);
    if (err == base::StreamErrc::eof) return out;
    check(err.ok());
  }
}

}  // namespace quarnel::fuzz
