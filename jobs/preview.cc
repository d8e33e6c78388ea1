#include "jobs/preview.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "art/sniff.h"
#include "base/section.h"
#include "jobs/archive.h"

namespace quarnel::jobs {
namespace {

using Buffer = std::vector<unsigned char>;

// Grows *bytes to the member's first `total` bytes, reading the rest from r.
// The exact reserve matters: growing by resize alone may double the buffer.
Error readTo(base::Reader& r, std::size_t total, Buffer* bytes) {
  const std::size_t had = bytes->size();
  if (total <= had) return {};
  bytes->reserve(total);
  bytes->resize(total);
  std::size_t n = 0;
  return base::readFull(r, base::MutableBytes(*bytes).subspan(had), &n);
}

std::size_t atMost(std::uint64_t size, std::size_t most) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(size, most));
}

Error skip(base::Reader& r, std::uint64_t n) {
  std::array<unsigned char, 4096> chunk;
  while (n > 0) {
    std::size_t got = 0;
    const base::MutableBytes part(chunk.data(), atMost(n, chunk.size()));
    if (Error err = base::readFull(r, part, &got)) return err;
    n -= got;
  }
  return {};
}

// A member's first `head` and last `tail` bytes, one after the other, or all
// of it when it is no longer: what a palette takes from a file of any size.
Error readEnds(base::Reader& r, std::uint64_t size, std::size_t head, std::size_t tail,
               Buffer* out) {
  if (size <= head + tail) return readTo(r, static_cast<std::size_t>(size), out);
  if (Error err = readTo(r, head, out)) return err;
  if (Error err = skip(r, size - head - tail)) return err;
  return readTo(r, head + tail, out);
}

bool equalsFolded(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::uint32_t> findMember(const Archive& a, std::string_view wanted) {
  std::optional<std::uint32_t> exact;
  std::optional<std::uint32_t> folded;
  std::uint32_t i = 0;
  forEachMember(a, [&](std::string_view name, std::uint64_t) {
    if (!exact && name == wanted) exact = i;
    if (!folded && equalsFolded(name, wanted)) folded = i;
    ++i;
  });
  return exact ? exact : folded;
}

// The palette of member number index: of a PCX file only its header and
// the table at its end are needed, of a palette.lmp its 768 bytes (one more
// is read, for art to refuse a longer one).
Error readPalette(const Archive& a, std::uint32_t index, std::string* name, art::Palette* out) {
  MemberData m;
  if (Error err = openMember(a, index, &m, name)) return err;
  const bool pcx = art::formatOfName(*name) == art::Format::pcx;
  Buffer bytes;
  if (Error err = readEnds(*m.reader, m.size, pcx ? 128 : 769, pcx ? 769 : 0, &bytes)) {
    return err;
  }
  return pcx ? art::paletteFromPcx(bytes, out) : art::paletteFromLmp(bytes, out);
}

// The archive's palette for a picture of format, when it needs one and the
// archive has it; null otherwise, with out->palette and out->paletteError
// saying why.
const art::Palette* archivePalette(const Archive& a, art::Format format, Preview* out,
                                   art::Palette* storage) {
  out->palette = art::paletteMemberFor(format);
  if (out->palette.empty()) return nullptr;
  const std::optional<std::uint32_t> index = findMember(a, out->palette);
  if (!index) return nullptr;
  out->paletteError = readPalette(a, *index, &out->palette, storage);
  return out->paletteError ? nullptr : storage;
}

// The member is read whole, and let go of before its palette is read: a
// ZIP file's members are read one at a time.
Error previewGameImage(const Archive& a, MemberData& m, art::Format format,
                       const PreviewOptions& options, Buffer& bytes, Preview* out) {
  if (Error err = readTo(*m.reader, static_cast<std::size_t>(m.size), &bytes)) return err;
  m.owned.reset();
  art::Palette storage;
  const art::Palette* palette = archivePalette(a, format, out, &storage);
  out->kind = PreviewKind::gameImage;
  out->format = format;
  out->mipLevel = format == art::Format::wal ? options.mipLevel : 0;
  return art::decode(format, bytes, {palette, options.mipLevel}, &out->image);
}

// Text that turns out not to be, past the first few KiB, is shown as bytes.
Error previewText(MemberData& m, Buffer& bytes, Preview* out) {
  if (Error err = readTo(*m.reader, atMost(m.size, PreviewTextBytes), &bytes)) return err;
  const art::Sniffed all = art::sniff(out->name, bytes, m.size);
  out->kind = all.kind == art::Kind::text ? PreviewKind::text : PreviewKind::hex;
  out->utf8 = all.utf8;
  if (out->kind == PreviewKind::hex) {
    bytes.resize(atMost(m.size, PreviewHexBytes));
    bytes.shrink_to_fit();
  }
  out->cut = bytes.size() < m.size;
  out->bytes = std::move(bytes);
  return {};
}

Error previewWhole(MemberData& m, const art::Sniffed& sniffed, Buffer& bytes, Preview* out) {
  if (Error err = readTo(*m.reader, static_cast<std::size_t>(m.size), &bytes)) return err;
  out->kind = sniffed.kind == art::Kind::sound ? PreviewKind::sound : PreviewKind::webImage;
  out->mime = sniffed.mime;
  out->bytes = std::move(bytes);
  return {};
}

// Told by the first few KiB, as art::sniff tells it.
Error previewRead(const Archive& a, MemberData& m, const PreviewOptions& options, Preview* out) {
  Buffer bytes;
  if (Error err = readTo(*m.reader, atMost(m.size, PreviewHexBytes), &bytes)) return err;
  const art::Sniffed sniffed = art::sniff(out->name, bytes, m.size);
  switch (sniffed.kind) {
    case art::Kind::text: return previewText(m, bytes, out);
    case art::Kind::webImage:
    case art::Kind::sound: return previewWhole(m, sniffed, bytes, out);
    case art::Kind::gameImage: return previewGameImage(a, m, *sniffed.format, options, bytes, out);
    case art::Kind::other: break;
  }
  out->kind = PreviewKind::hex;
  out->cut = bytes.size() < m.size;
  out->bytes = std::move(bytes);
  return {};
}

// Forcing stops where the host's sizes do: a 32-bit page cannot hold more.
bool readable(std::uint64_t size, const PreviewOptions& options) {
  const std::uint64_t hostMost = std::numeric_limits<std::size_t>::max();
  return size <= (options.force ? hostMost : std::min(options.limit, hostMost));
}

}  // namespace

Error previewMember(const std::string& archive, std::uint32_t index, const PreviewOptions& options,
                    Preview* out) {
  *out = Preview{};
  Archive a;
  if (Error err = openArchive(archive, &a)) return err;
  MemberData m;
  if (Error err = openMember(a, index, &m, &out->name)) return err;
  out->size = m.size;
  if (!readable(m.size, options)) return {};
  Error err = previewRead(a, m, options, out);
  if (err) {
    std::string name = std::move(out->name);
    *out = Preview{};
    out->name = std::move(name);
    out->size = m.size;
  }
  return err;
}

}  // namespace quarnel::jobs
