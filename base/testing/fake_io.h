// In-memory sources and sinks for tests, each able to fail on demand.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/io.h"

namespace quarnel::base::testing {

inline std::vector<unsigned char> bytesOf(std::string_view s) {
  return {s.begin(), s.end()};
}

// A random-access source over a byte vector. Reads touching any byte at or
// beyond failAt deliver the bytes before it and then fail with EIO.
class FakeReaderAt final : public ReaderAt {
 public:
  explicit FakeReaderAt(std::vector<unsigned char> data) : data_(std::move(data)) {}

  std::int64_t failAt = std::numeric_limits<std::int64_t>::max();
  int reads = 0;

  Error readAt(MutableBytes buf, std::int64_t off, std::size_t* n) override {
    ++reads;
    *n = 0;
    const auto size = static_cast<std::int64_t>(data_.size());
    std::int64_t end = off + static_cast<std::int64_t>(buf.size());
    const bool fails = end > failAt;
    if (fails) end = std::max(off, failAt);
    const std::int64_t stop = std::min(end, size);
    if (stop > off) {
      std::copy(data_.begin() + off, data_.begin() + stop, buf.begin());
      *n = static_cast<std::size_t>(stop - off);
    }
    if (fails && failAt < size) return Error::fromErrno("read", "fake", EIO);
    if (*n < buf.size()) return StreamErrc::eof;
    return {};
  }

 private:
  std::vector<unsigned char> data_;
};

// A seekable sink into a byte vector. The stream accepts bytes only while
// its total count stays below failAt; the write that crosses it stores the
// part before it and fails with ENOSPC. A seek fails when failSeek is set.
// With discard set, bytes are counted but not stored, so tests can push the
// position to gigabytes.
class FakeWriteSeeker final : public WriteSeeker {
 public:
  std::vector<unsigned char> data;
  std::int64_t failAt = std::numeric_limits<std::int64_t>::max();
  bool failSeek = false;
  bool discard = false;
  std::int64_t pos = 0;
  std::int64_t accepted = 0;
  int writes = 0;

  Error write(Bytes buf, std::size_t* n) override {
    ++writes;
    std::size_t take = buf.size();
    const bool fails = accepted + static_cast<std::int64_t>(take) > failAt;
    if (fails) take = static_cast<std::size_t>(std::max<std::int64_t>(0, failAt - accepted));
    if (!discard) {
      const auto end = static_cast<std::size_t>(pos) + take;
      if (data.size() < end) data.resize(end);
      std::copy_n(buf.begin(), take, data.begin() + pos);
    }
    pos += static_cast<std::int64_t>(take);
    accepted += static_cast<std::int64_t>(take);
    *n = take;
    if (fails) return Error::fromErrno("write", "fake", ENOSPC);
    return {};
  }

  Error seek(std::int64_t p) override {
    if (failSeek) return Error::fromErrno("seek", "fake", ESPIPE);
    pos = p;
    return {};
  }
};

// A sink that counts every byte but stores only those at stream positions
// from keepFrom on (none unless it is set), so tests can write gigabytes and
// still read what came at the end.
class CountingWriter final : public Writer {
 public:
  std::int64_t keepFrom = std::numeric_limits<std::int64_t>::max();
  std::int64_t count = 0;
  std::vector<unsigned char> kept;

  Error write(Bytes buf, std::size_t* n) override {
    const std::int64_t skip = std::clamp<std::int64_t>(
        keepFrom - count, 0, static_cast<std::int64_t>(buf.size()));
    kept.insert(kept.end(), buf.begin() + skip, buf.end());
    count += static_cast<std::int64_t>(buf.size());
    *n = buf.size();
    return {};
  }
};

// A sequential source over a byte vector that hands out at most `step`
// bytes per read, to exercise callers that must loop.
class FakeReader final : public Reader {
 public:
  explicit FakeReader(std::vector<unsigned char> data, std::size_t step = 1 << 20)
      : data_(std::move(data)), step_(step) {}

  Error read(MutableBytes buf, std::size_t* n) override {
    const std::size_t take = std::min({buf.size(), step_, data_.size() - pos_});
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos_), take, buf.begin());
    pos_ += take;
    *n = take;
    if (take == 0 && !buf.empty()) return StreamErrc::eof;
    return {};
  }

 private:
  std::vector<unsigned char> data_;
  std::size_t step_;
  std::size_t pos_ = 0;
};

}  // namespace quarnel::base::testing
