#include "zip/inflate.h"

#include <zlib.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/fake_io.h"
#include "zip/errors.h"
#include "zip/testing/deflate.h"

namespace quarnel::zip {
namespace {

using testing::deflateRaw;
using base::testing::FakeReaderAt;
using Blob = std::vector<unsigned char>;

// Half text that compresses well, half noise that does not, so streams mix
// long matches, literals and stored-like stretches.
Blob sample(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  const std::string words = "the quick brown fox jumps over the lazy dog 0123456789\n";
  Blob out(size);
  for (std::size_t i = 0; i < size; ++i) {
    out[i] = (i / 4096) % 2 == 0 ? static_cast<unsigned char>(words[(i * 7 + i / 64) % words.size()])
                                 : static_cast<unsigned char>(rng());
  }
  return out;
}

struct Outcome {
  Blob bytes;
  std::string error;  // empty on success
};

// What a plain one-shot zlib decode says about the first `size` bytes.
Outcome zlibVerdict(const Blob& comp, std::size_t size) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
  Outcome o;
  o.bytes.resize(size);
  z.next_in = const_cast<unsigned char*>(comp.data());
  z.avail_in = static_cast<uInt>(comp.size());
  z.next_out = o.bytes.data();
  z.avail_out = static_cast<uInt>(size);
  const int ret = size == 0 ? Z_OK : inflate(&z, Z_NO_FLUSH);
  o.bytes.resize(z.total_out);
  if (z.total_out < size) {
    o.error = ret == Z_DATA_ERROR ? corruptInput(static_cast<std::int64_t>(z.total_in)).message()
                                  : "unexpected EOF";
  }
  inflateEnd(&z);
  return o;
}

// Reads an Inflater dry in pieces of `step` bytes.
Outcome drainInto(Inflater& inf, std::size_t step) {
  Outcome o;
  Blob buf(step);
  for (;;) {
    std::size_t n = 0;
    base::Error err = inf.read(buf, &n);
    EXPECT_LE(n, step);
    o.bytes.insert(o.bytes.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    if (err == base::StreamErrc::eof) {
      EXPECT_EQ(n, 0u);
      break;
    }
    if (err) {
      o.error = err.message();
      break;
    }
  }
  return o;
}

Outcome drain(const Blob& comp, std::int64_t size, std::size_t step) {
  FakeReaderAt src(comp);
  Inflater inf(base::SectionReader(&src, 0, static_cast<std::int64_t>(comp.size())), size);
  return drainInto(inf, step);
}

TEST(InflaterTest, SoundStreamsDecodeExactly) {
  struct Case {
    std::size_t size;
    int level;
    std::size_t step;
  };
  const Case cases[] = {
      {0, 6, 32768},       {1, 6, 32768},      {32767, 1, 32768},
      {32768, 6, 32768},   {32769, 9, 32768},  {300000, 5, 32768},
      {300000, 0, 32768},  {300000, 5, 1000},  {300000, 9, 7},
      {2000000, 5, 32768},
  };
  for (const Case& c : cases) {
    const Blob data = sample(c.size, 1);
    const Outcome o = drain(deflateRaw(data, c.level), static_cast<std::int64_t>(c.size), c.step);
    EXPECT_EQ(o.error, "") << c.size << " level " << c.level;
    EXPECT_TRUE(o.bytes == data) << c.size << " level " << c.level << " step " << c.step;
  }
}

TEST(InflaterTest, StopsAtTheRecordedSize) {
  const Blob data = sample(100000, 2);
  const Blob comp = deflateRaw(data, 6);
  const Outcome o = drain(comp, 40000, 32768);
  EXPECT_EQ(o.error, "");
  EXPECT_TRUE(o.bytes == Blob(data.begin(), data.begin() + 40000));
}

TEST(InflaterTest, InputMissingOrDamagedAfterTheLastNeededByteIsNeverMet) {
  const Blob data = sample(200000, 3);
  const Blob comp = deflateRaw(data, 6);
  for (std::size_t need : {1u, 5000u, 65536u, 150001u}) {
    // zlib's count of input consumed for exactly `need` bytes of output:
    // everything after it may be cut off or garbage.
    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    Blob out(need);
    z.next_in = const_cast<unsigned char*>(comp.data());
    z.avail_in = static_cast<uInt>(comp.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(need);
    inflate(&z, Z_NO_FLUSH);
    const std::size_t used = z.total_in;
    inflateEnd(&z);

    const Blob cut(comp.begin(), comp.begin() + static_cast<std::ptrdiff_t>(used));
    Blob garbage = comp;
    for (std::size_t i = used; i < garbage.size(); ++i) garbage[i] = 0xFF;
    for (const Blob& input : {cut, garbage}) {
      const Outcome o = drain(input, static_cast<std::int64_t>(need), 32768);
      EXPECT_EQ(o.error, "") << need;
      EXPECT_TRUE(o.bytes == out) << need;
    }
  }
}

TEST(InflaterTest, DamagedStreamsGetZlibsVerdict) {
  const Blob data = sample(150000, 4);
  const Blob comp = deflateRaw(data, 6);
  std::mt19937 rng(5);
  std::vector<Blob> inputs;
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{2}, comp.size() / 3,
                          comp.size() - 1}) {
    inputs.emplace_back(comp.begin(), comp.begin() + static_cast<std::ptrdiff_t>(cut));
  }
  for (int i = 0; i < 60; ++i) {
    Blob bad = comp;
    const std::size_t at = i < 10 ? static_cast<std::size_t>(i) : rng() % bad.size();
    bad[at] = static_cast<unsigned char>(bad[at] ^ (1u << (rng() % 8)));
    inputs.push_back(std::move(bad));
  }
  // Small reads make ISA-L hand out more before it meets a fault, so zlib
  // has more to skip when it takes over.
  for (std::size_t i = 0; i < 2 * inputs.size(); ++i) {
    const Blob& input = inputs[i % inputs.size()];
    const Outcome want = zlibVerdict(input, data.size());
    const Outcome got = drain(input, static_cast<std::int64_t>(data.size()),
                              i < inputs.size() ? 32768 : 1000);
    EXPECT_EQ(got.error, want.error) << "input " << i;
    // On success the bytes are zlib's; after a fault at most the bytes zlib
    // decoded before it have gone out, never a bad match.
    ASSERT_LE(got.bytes.size(), want.bytes.size()) << "input " << i;
    EXPECT_TRUE(std::equal(got.bytes.begin(), got.bytes.end(), want.bytes.begin()))
        << "input " << i;
    if (want.error.empty()) {
      EXPECT_EQ(got.bytes.size(), want.bytes.size()) << "input " << i;
    }
  }
}

TEST(InflaterTest, DistanceBeforeTheStartIsCorruptInput) {
  // One fixed-Huffman block: the literal "a", then a match of 3 at distance
  // 2, one byte further back than there is output.
  const Blob bad = {0x4B, 0x04, 0x42, 0x00};
  const Outcome o = drain(bad, 4, 32768);
  EXPECT_EQ(o.error, "flate: corrupt input before offset 3");
  EXPECT_TRUE(o.bytes.size() <= 1u);
  // The same block with distance 1 is sound: "aaaa".
  const Outcome good = drain({0x4B, 0x04, 0x02, 0x00}, 4, 32768);
  EXPECT_EQ(good.error, "");
  EXPECT_EQ(std::string(good.bytes.begin(), good.bytes.end()), "aaaa");
}

// One Inflater reset from stream to stream says exactly what a new one would
// about each, whatever state the stream before left it in: decoded to the
// end, abandoned half way, handed over to zlib after a fault, or verified.
TEST(InflaterTest, ResetGivesWhatANewInflaterGives) {
  const Blob data = sample(100000, 7);
  const Blob sound = deflateRaw(data, 6);
  Blob damaged = sound;
  damaged[sound.size() / 2] ^= 0x10;
  const Blob cut(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(sound.size() / 3));
  const Blob tiny = deflateRaw(sample(10, 8), 9);
  struct Step {
    const char* what;
    const Blob* comp;
    std::int64_t size;
    std::size_t readFirst;  // read this much, then move on without finishing
    bool verify;
  };
  const Step steps[] = {
      {"sound", &sound, 100000, 0, false},
      {"damaged", &damaged, 100000, 0, false},
      {"sound after zlib took over", &sound, 100000, 0, true},
      {"abandoned", &sound, 100000, 40000, false},
      {"tiny after a long one", &tiny, 10, 0, false},
      {"cut short", &cut, 100000, 0, false},
      {"damaged, abandoned before the fault", &damaged, 100000, 1000, false},
      {"damaged, verified", &damaged, 60000, 0, true},
      {"sound again", &sound, 100000, 0, true},
  };
  FakeReaderAt first(tiny);
  Inflater reused(base::SectionReader(&first, 0, static_cast<std::int64_t>(tiny.size())), 10);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    FakeReaderAt src(*s.comp);
    const base::SectionReader section(&src, 0, static_cast<std::int64_t>(s.comp->size()));
    reused.reset(section, s.size);
    Inflater fresh(section, s.size);
    if (s.readFirst > 0) {
      Blob buf(s.readFirst);
      std::size_t n = 0;
      EXPECT_FALSE(reused.read(buf, &n));
      continue;
    }
    const Outcome want = drainInto(fresh, 32768);
    const Outcome got = drainInto(reused, 32768);
    EXPECT_EQ(got.error, want.error);
    EXPECT_TRUE(got.bytes == want.bytes);
    if (s.verify) {
      EXPECT_EQ(reused.verify().message(), fresh.verify().message());
    }
  }
}

TEST(InflaterTest, SourceErrorsPassThrough) {
  const Blob comp = deflateRaw(sample(200000, 6), 6);
  FakeReaderAt src(comp);
  src.failAt = static_cast<std::int64_t>(comp.size() / 2);
  Inflater inf(base::SectionReader(&src, 0, static_cast<std::int64_t>(comp.size())), 200000);
  Blob buf(32768);
  base::Error err;
  for (int i = 0; i < 10 && !err; ++i) {
    std::size_t n = 0;
    err = inf.read(buf, &n);
  }
  EXPECT_EQ(err, std::error_code(EIO, std::generic_category()));
}

}  // namespace
}  // namespace quarnel::zip
