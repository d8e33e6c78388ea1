#include "zip/deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/fake_io.h"

namespace quarnel::zip {
namespace {

using Blob = std::vector<unsigned char>;

// Inflates a complete raw Deflate stream with zlib and insists that it ends
// exactly at the last byte.
::testing::AssertionResult inflatesTo(const Blob& stream, const Blob& want) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
    return ::testing::AssertionFailure() << "inflateInit2";
  }
  Blob got(want.size() + 1);
  zs.next_in = const_cast<unsigned char*>(stream.data());
  zs.avail_in = static_cast<uInt>(stream.size());
  zs.next_out = got.data();
  zs.avail_out = static_cast<uInt>(got.size());
  const int rc = inflate(&zs, Z_FINISH);
  const std::size_t produced = got.size() - zs.avail_out;
  const uInt left = zs.avail_in;
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) {
    return ::testing::AssertionFailure() << "inflate returned " << rc << " after "
                                         << produced << " bytes";
  }
  if (left != 0) return ::testing::AssertionFailure() << left << " bytes after the end";
  got.resize(produced);
  if (got != want) return ::testing::AssertionFailure() << "inflated bytes differ";
  return ::testing::AssertionSuccess();
}

// Data of three kinds: text-like (compresses well), random (libdeflate
// stores it), and long runs of one byte.
Blob makeData(std::size_t size, int kind, unsigned seed = 1) {
  Blob b(size);
  std::mt19937 rng(seed);
  const std::string words[] = {"monster ", "health ", "0.5 ", "{\n", "origin ",
                               "\"light\" ", "300 ", "}\n", "classname "};
  std::size_t i = 0;
  while (i < size) {
    if (kind == 0) {
      const std::string& w = words[rng() % 9];
      for (char c : w) {
        if (i == size) break;
        b[i++] = static_cast<unsigned char>(c);
      }
    } else if (kind == 1) {
      b[i++] = static_cast<unsigned char>(rng());
    } else {
      const std::size_t run = std::min<std::size_t>(size - i, 1 + rng() % 5000);
      std::memset(b.data() + i, static_cast<int>(rng() % 4), run);
      i += run;
    }
  }
  return b;
}

Blob deflate(const Blob& data, std::size_t pieceSize, std::size_t chunk) {
  std::unique_ptr<Deflater> d = Deflater::create(deflateLevel, pieceSize);
  base::testing::FakeWriteSeeker sink;
  d->start(&sink);
  for (std::size_t at = 0; at < data.size(); at += chunk) {
    const std::size_t len = std::min(chunk, data.size() - at);
    std::size_t n = 0;
    EXPECT_FALSE(d->write(base::Bytes(data.data() + at, len), &n));
    EXPECT_EQ(n, len);
  }
  EXPECT_FALSE(d->finish());
  EXPECT_EQ(d->compressedSize(), sink.data.size());
  return sink.data;
}

Blob wholeBuffer(const Blob& data) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(deflateLevel);
  Blob out(libdeflate_deflate_compress_bound(c, data.size()));
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(),
                                         out.size()));
  libdeflate_free_compressor(c);
  return out;
}

TEST(DeflaterTest, LengthsAroundThePieceSize) {
  const std::size_t p = deflatePiece;
  for (int kind : {0, 1, 2}) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, p - 1, p, p + 1,
                             2 * p, 3 * p + 12345}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " size " + std::to_string(size));
      const Blob data = makeData(size, kind);
      const Blob z = deflate(data, p, 32768);
      EXPECT_TRUE(inflatesTo(z, data));
      // One piece is one call, byte for byte what the library itself makes.
      if (size <= p) {
        EXPECT_EQ(z, wholeBuffer(data));
      }
    }
  }
}

// Small pieces make hundreds of joins per stream, so every count of padding
// bits after a final block, stored and compressed last blocks, and pieces of
// a byte or two all occur.
TEST(DeflaterTest, ManySmallPiecesJoinIntoOneStream) {
  for (std::size_t piece : {1u, 2u, 3u, 100u, 777u, 4096u, 65536u, 70000u}) {
    for (int kind : {0, 1, 2}) {
      SCOPED_TRACE("piece " + std::to_string(piece) + " kind " + std::to_string(kind));
      const Blob data = makeData(piece < 100 ? 3000 : 400000, kind,
                                 static_cast<unsigned>(piece));
      EXPECT_TRUE(inflatesTo(deflate(data, piece, 1000), data));
    }
  }
}

TEST(DeflaterTest, OutputDoesNotDependOnHowInputIsCut) {
  const Blob data = makeData(3 * deflatePiece + 5, 0);
  const Blob whole = deflate(data, deflatePiece, data.size());
  EXPECT_EQ(deflate(data, deflatePiece, 32768), whole);
  EXPECT_EQ(deflate(data, deflatePiece, 99999), whole);
  EXPECT_TRUE(inflatesTo(whole, data));
}

TEST(DeflaterTest, ReusedForSeveralStreams) {
  std::unique_ptr<Deflater> d = Deflater::create();
  for (std::size_t size : {deflatePiece + 10, std::size_t{5}, std::size_t{0}}) {
    const Blob data = makeData(size, 0, static_cast<unsigned>(size));
    base::testing::FakeWriteSeeker sink;
    d->start(&sink);
    std::size_t n = 0;
    ASSERT_FALSE(d->write(data, &n));
    ASSERT_FALSE(d->finish());
    EXPECT_TRUE(inflatesTo(sink.data, data)) << size;
    EXPECT_EQ(d->compressedSize(), sink.data.size());
  }
}

TEST(DeflaterTest, SinkFailures) {
  // Two full pieces go out while writing, the one-byte rest at finish.
  const Blob data = makeData(2 * deflatePiece + 1, 1);
  const auto total = static_cast<std::int64_t>(deflate(data, deflatePiece, data.size()).size());
  struct Case {
    std::int64_t failAt;
    bool failsInWrite;
  };
  for (const Case& c : {Case{0, true}, Case{1000, true}, Case{total - 1, false}}) {
    SCOPED_TRACE(c.failAt);
    std::unique_ptr<Deflater> d = Deflater::create();
    base::testing::FakeWriteSeeker sink;
    sink.failAt = c.failAt;
    d->start(&sink);
    std::size_t n = 0;
    base::Error werr = d->write(data, &n);
    EXPECT_EQ(static_cast<bool>(werr), c.failsInWrite);
    base::Error err = werr ? std::move(werr) : d->finish();
    EXPECT_EQ(err.message(), "write fake: no space left on device");
    EXPECT_EQ(d->compressedSize(), static_cast<std::uint64_t>(c.failAt));
  }
}

// A sink that inflates what it receives and checks it against the generator
// that fed the compressor, so streams of gigabytes are verified in constant
// memory.
class InflatingSink final : public base::Writer {
 public:
  explicit InflatingSink(Blob pattern) : pattern_(std::move(pattern)) {
    EXPECT_EQ(inflateInit2(&zs_, -MAX_WBITS), Z_OK);
  }
  ~InflatingSink() override { inflateEnd(&zs_); }

  base::Error write(base::Bytes buf, std::size_t* n) override {
    zs_.next_in = const_cast<unsigned char*>(buf.data());
    zs_.avail_in = static_cast<uInt>(buf.size());
    while (zs_.avail_in > 0 && rc_ == Z_OK) {
      zs_.next_out = out_.data();
      zs_.avail_out = static_cast<uInt>(out_.size());
      rc_ = inflate(&zs_, Z_NO_FLUSH);
      check(out_.size() - zs_.avail_out);
    }
    trailing_ += zs_.avail_in;
    *n = buf.size();
    return {};
  }

  int rc() const { return rc_; }
  std::uint64_t produced() const { return produced_; }
  std::uint64_t mismatches() const { return mismatches_; }
  std::uint64_t trailing() const { return trailing_; }

 private:
  void check(std::size_t got) {
    std::size_t done = 0;
    while (done < got) {
      const std::size_t at = static_cast<std::size_t>((produced_ + done) % pattern_.size());
      const std::size_t len = std::min(got - done, pattern_.size() - at);
      if (std::memcmp(out_.data() + done, pattern_.data() + at, len) != 0) ++mismatches_;
      done += len;
    }
    produced_ += got;
  }

  Blob pattern_;
  z_stream zs_{};
  Blob out_ = Blob(1 << 16);
  int rc_ = Z_OK;
  std::uint64_t produced_ = 0;
  std::uint64_t mismatches_ = 0;
  std::uint64_t trailing_ = 0;
};

TEST(DeflaterTest, StreamOfSeveralGigabytes) {
  // Beyond 2 GiB, the most a PAK member holds, so no count can hide in a
  // signed 32-bit value. The pattern's length is
  // prime, so piece borders fall at a different place in it every time;
  // zeros marked by a counter every 4 KiB keep the compressor quick while
  // any piece out of place still shows.
  Blob pattern(1'000'003);
  for (std::size_t i = 0; i + 4 <= pattern.size(); i += 4096) {
    std::memcpy(pattern.data() + i, &i, 4);
  }
  const std::uint64_t total = (std::uint64_t{9} << 28) + 7;
  std::unique_ptr<Deflater> d = Deflater::create();
  InflatingSink sink(pattern);
  d->start(&sink);
  std::uint64_t at = 0;
  while (at < total) {
    const std::size_t from = static_cast<std::size_t>(at % pattern.size());
    const std::size_t len = static_cast<std::size_t>(
        std::min<std::uint64_t>({32768, pattern.size() - from, total - at}));
    std::size_t n = 0;
    ASSERT_FALSE(d->write(base::Bytes(pattern.data() + from, len), &n));
    at += len;
  }
  ASSERT_FALSE(d->finish());
  EXPECT_EQ(sink.rc(), Z_STREAM_END);
  EXPECT_EQ(sink.produced(), total);
  EXPECT_EQ(sink.mismatches(), 0u);
  EXPECT_EQ(sink.trailing(), 0u);
}

}  // namespace
}  // namespace quarnel::zip
