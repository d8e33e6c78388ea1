#include "zip/reader.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/endian.h"
#include "zip/crc32.h"
#include "zip/inflate.h"

namespace quarnel::zip {
namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// Bytes read at a local header, so that the headers of the small entries
// after it come from memory.
constexpr std::int64_t readAhead = 16384;

// The longest central file header: the fixed part and three fields of up
// to 65535 bytes each.
constexpr std::size_t maxCentralRecord = centralFileHeaderSize + 3 * 0xFFFF;

std::int64_t clampToInt64(std::uint64_t v) noexcept {
  return v > static_cast<std::uint64_t>(int64Max) ? int64Max
                                                     : static_cast<std::int64_t>(v);
}

// Sequential reads of the central directory through one buffer that always
// holds a whole record, so a million entries cost a few hundred reads.
class DirectoryCursor {
 public:
  DirectoryCursor(base::ReaderAt* r, std::int64_t pos, std::size_t capacity)
      : r_(r), next_(pos), buf_(capacity) {}

  // Makes up to n of the next bytes available in *out; fewer only when the
  // source ends first. n must not exceed the capacity.
  base::Error peek(std::size_t n, base::Bytes* out) {
    if (len_ - off_ < n && !atEnd_) {
      std::memmove(buf_.data(), buf_.data() + off_, len_ - off_);
      len_ -= off_;
      off_ = 0;
      std::size_t got = 0;
      base::Error err = r_->readAt(base::MutableBytes(buf_).subspan(len_), next_, &got);
      next_ += static_cast<std::int64_t>(got);
      len_ += got;
      if (err == base::StreamErrc::eof) {
        atEnd_ = true;
      } else if (err) {
        return err;
      }
    }
    *out = base::Bytes(buf_.data() + off_, std::min(n, len_ - off_));
    return {};
  }

  void skip(std::size_t n) noexcept { off_ += n; }

 private:
  base::ReaderAt* r_;
  std::int64_t next_;
  std::vector<unsigned char> buf_;
  std::size_t off_ = 0;
  std::size_t len_ = 0;
  bool atEnd_ = false;
};

}  // namespace

// Where the central directory is said to be: from the zip64 end record when
// there is one, else from the end record. `at` is where that record begins,
// which is where the directory ends.
struct ZipReader::DirectoryEnd {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  std::int64_t at = 0;
};

// The uncompressed bytes of one entry, with the CRC-32 of what went out.
class ZipReader::EntryReader final : public base::Reader {
 public:
  EntryReader(const ZipReader* zip, base::SectionReader data, bool deflated,
              std::int64_t size, std::uint32_t crc) noexcept
      : zip_(zip), data_(data), deflated_(deflated), left_(size), size_(size), want_(crc) {}

  ~EntryReader() override {
    if (inflater_ && !zip_->spareInflater_) zip_->spareInflater_ = std::move(inflater_);
  }
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;

  base::Error read(base::MutableBytes buf, std::size_t* n) override {
    *n = 0;
    if (left_ == 0) return base::StreamErrc::eof;
    buf = buf.first(static_cast<std::size_t>(
        std::min(static_cast<std::int64_t>(buf.size()), left_)));
    base::Error err = deflated_ ? readDeflated(buf, n) : readStored(buf, n);
    crc_ = crc32(crc_, buf.first(*n));
    left_ -= static_cast<std::int64_t>(*n);
    if (err) return err;
    if (left_ == 0) return checkEnd();
    return {};
  }

 private:
  base::Error readStored(base::MutableBytes buf, std::size_t* n) {
    base::Error err = data_.read(buf, n);
    if (err == base::StreamErrc::eof) {
      return *n < buf.size() ? base::Error(base::StreamErrc::unexpectedEof) : base::Error();
    }
    return err;
  }

  // ISA-L's bytes are trusted only when the recorded CRC-32 confirms them:
  // it decodes some streams that zlib refuses, and then zlib's verdict on
  // the stream is the one reported. A recorded 0 is checked like any other
  // value: writers that leave the field empty leave it in the local header,
  // never in the central directory this comes from.
  base::Error checkEnd() {
    const bool confirmed = crc_ == want_;
    if (deflated_ && inflater_ && !confirmed) {
      if (base::Error err = inflater_->verify()) return err;
    }
    if (!confirmed) return ZipErrc::checksum;
    return {};
  }

  // The decoder's state is sizeable, so it is taken only when the first
  // byte is asked for (an empty entry never needs one), and from the stream
  // closed last when there is one.
  base::Error readDeflated(base::MutableBytes buf, std::size_t* n) {
    if (!inflater_) {
      if (zip_->spareInflater_) {
        inflater_ = std::move(zip_->spareInflater_);
        inflater_->reset(data_, size_);
      } else {
        inflater_ = std::make_unique<Inflater>(data_, size_);
      }
    }
    return inflater_->read(buf, n);
  }

  const ZipReader* zip_;
  base::SectionReader data_;
  bool deflated_;
  std::int64_t left_;
  std::int64_t size_;
  std::uint32_t want_;
  std::uint32_t crc_ = 0;
  std::unique_ptr<Inflater> inflater_;
};

bool ZipEntry::isDirectory() const noexcept {
  if (name().ends_with('/')) return true;
  switch (hostSystem_) {
    case hostMsDos:
    case hostNtfs:
    case hostVfat:
      return (attributes_ & msDosDirectory) != 0;
    case hostUnix:
    case hostOsX:
      return ((attributes_ >> 16) & unixTypeMask) == unixDirectory;
    default:
      return false;
  }
}

base::Error ZipEntry::openData(std::unique_ptr<base::Reader>* out) const {
  base::SectionReader file = zip_->r_;
  if (localHeaderOffset_ > static_cast<std::uint64_t>(int64Max - zip_->base_)) {
    return base::StreamErrc::eof;
  }
  const std::int64_t at = zip_->base_ + static_cast<std::int64_t>(localHeaderOffset_);
  unsigned char raw[localFileHeaderSize];
  if (base::Error err = zip_->readLocalHeader(at, raw)) return err;
  const LocalFileHeader h = LocalFileHeader::decode(raw);
  if (h.signature != localFileHeaderSig) return ZipErrc::notValid;
  if (method_ != methodStore && method_ != methodDeflate) {
    return ZipErrc::unsupportedAlgorithm;
  }
  if (uncompressedSize_ == 0 && crc32_ != 0) return ZipErrc::checksum;
  // The header was read whole, so `at` lies inside the file and none of
  // this can overflow. Bytes past the end of the file cannot be read
  // anyway, so the window stops there whatever the recorded size.
  const std::int64_t dataAt = at + static_cast<std::int64_t>(localFileHeaderSize) +
                              h.nameLength + h.extraLength;
  const std::int64_t room = std::max<std::int64_t>(0, file.size() - dataAt);
  const base::SectionReader data(file.source(), dataAt,
                           std::min(clampToInt64(compressedSize_), room));
  *out = std::make_unique<ZipReader::EntryReader>(zip_, data, method_ == methodDeflate,
                                                  clampToInt64(uncompressedSize_), crc32_);
  return {};
}

// One read per local header would cost a system call per entry, which is
// most of the time spent on an archive of a million tiny entries.
base::Error ZipReader::readLocalHeader(std::int64_t at, unsigned char* out) const {
  constexpr std::size_t headerBytes = localFileHeaderSize;
  const bool cached = ahead_.size() >= headerBytes && at >= aheadAt_ &&
                      at - aheadAt_ <= static_cast<std::int64_t>(ahead_.size() - headerBytes);
  if (!cached) {
    ahead_.resize(static_cast<std::size_t>(
        std::min<std::int64_t>(readAhead, std::max<std::int64_t>(r_.size() - at, 0))));
    base::SectionReader file = r_;
    std::size_t n = 0;
    base::Error err = file.readAt(ahead_, at, &n);
    ahead_.resize(n);
    aheadAt_ = at;
    // A failure beyond the header is left to the reads of the data.
    if (n < headerBytes) return err && err != base::StreamErrc::eof ? err : base::Error(base::StreamErrc::eof);
  }
  std::memcpy(out, ahead_.data() + (at - aheadAt_), headerBytes);
  return {};
}

ZipReader::ZipReader() = default;
ZipReader::~ZipReader() = default;

ZipEntry ZipEntries::Iterator::operator*() const { return zip_->entry(i_); }

std::size_t ZipEntries::size() const noexcept { return zip_->count_; }

ZipEntry ZipEntries::operator[](std::size_t i) const { return zip_->entry(i); }

ZipEntry ZipReader::entry(std::size_t i) const noexcept {
  const Packed& p = packedBlocks_[i / packedBlockEntries][i % packedBlockEntries];
  ZipEntry e;
  e.zip_ = this;
  if (p.nameLength > 0) {
    const std::uint64_t pos = unpack(p, Packed::namePos);
    // Names are held in memory, so their positions fit in a size_t.
    e.name_ = nameBlocks_[static_cast<std::size_t>(pos / nameBlockSize)].get() +
              pos % nameBlockSize;
  } else {
    e.name_ = "";
  }
  e.nameLength_ = p.nameLength;
  e.hostSystem_ = p.hostSystem;
  e.attributes_ = p.attributes;
  e.method_ = p.method;
  e.crc32_ = p.crc32;
  e.compressedSize_ = unpack(p, Packed::compressed);
  e.uncompressedSize_ = unpack(p, Packed::uncompressed);
  e.localHeaderOffset_ = unpack(p, Packed::localHeader);
  return e;
}

base::Error ZipReader::init(base::ReaderAt* source, std::int64_t size) {
  r_ = base::SectionReader(source, 0, size);
  base_ = 0;
  count_ = 0;
  wide_.clear();
  namesEnd_ = 0;
  ahead_.clear();
  aheadAt_ = 0;
  DirectoryEnd end;
  if (base::Error err = findEnd(&end)) return err;
  // The directory ends where the record after it begins; recorded values
  // that put it elsewhere cannot be right.
  if (end.size > static_cast<std::uint64_t>(end.at) ||
      end.offset > static_cast<std::uint64_t>(end.at) - end.size) {
    return ZipErrc::notValid;
  }
  base_ = end.at - static_cast<std::int64_t>(end.size) -
          static_cast<std::int64_t>(end.offset);
  // A gap between the recorded and the real place of the directory is
  // usually a prefix (a self-extractor stub) in front of an archive whose
  // offsets count from its own start. If a directory starts at the recorded
  // offset all the same, the offsets count from the start of the file.
  if (base_ > 0) {
    unsigned char sig[4];
    std::size_t n = 0;
    if (!r_.readAt(sig, static_cast<std::int64_t>(end.offset), &n) &&
        base::getLe32(sig) == centralFileHeaderSig) {
      base_ = 0;
    }
  }
  return readDirectory(end);
}

base::Error ZipReader::findEnd(DirectoryEnd* end) {
  const std::int64_t size = r_.size();
  if (size < static_cast<std::int64_t>(endRecordSize)) return ZipErrc::notValid;
  const std::int64_t tailAt = std::max<std::int64_t>(0, size - endSearchWindow);
  std::vector<unsigned char> tail(static_cast<std::size_t>(size - tailAt));
  std::size_t n = 0;
  if (base::Error err = r_.readAt(tail, tailAt, &n)) return err;
  // The last signature whose comment fits in the file is the record; an
  // earlier one may be part of the comment or of an entry's data.
  for (std::size_t i = tail.size(); i-- > 0;) {
    if (tail.size() - i < endRecordSize) continue;
    const EndRecord rec = EndRecord::decode(tail.data() + i);
    if (rec.signature != endRecordSig) continue;
    if (rec.commentLength > tail.size() - i - endRecordSize) continue;
    end->entries = rec.entriesTotal;
    end->size = rec.directorySize;
    end->offset = rec.directoryOffset;
    end->at = tailAt + static_cast<std::int64_t>(i);
    const bool deferred = rec.entriesOnDisk == max16 || rec.entriesTotal == max16 ||
                          rec.directorySize == max32 || rec.directoryOffset == max32;
    return readZip64End(deferred, end);
  }
  return ZipErrc::notValid;
}

// A locator right before the end record says where the zip64 end record is:
// at its offset or, when bytes were put in front of an archive whose offsets
// count from its own start, right before the locator. When neither place
// holds one, the locator was data that only looks like one (the last
// entry's name can end with anything) and the end record's values stand,
// unless it defers one of them to zip64.
base::Error ZipReader::readZip64End(bool deferred, DirectoryEnd* end) {
  // A locator pointing past the end of the file is reported as such.
  base::Error missing = deferred ? base::Error(ZipErrc::notValid) : base::Error();
  const std::int64_t locatorAt = end->at - static_cast<std::int64_t>(zip64EndLocatorSize);
  if (locatorAt < 0) return missing;
  unsigned char raw[zip64EndRecordSize];
  std::size_t n = 0;
  if (base::Error err =
          r_.readAt(base::MutableBytes(raw, zip64EndLocatorSize), locatorAt, &n)) {
    return err;
  }
  const Zip64EndLocator loc = Zip64EndLocator::decode(raw);
  if (!loc.locatesOnlyDisk()) return missing;
  for (const std::int64_t at : {clampToInt64(loc.endRecordOffset),
                                locatorAt - static_cast<std::int64_t>(zip64EndRecordSize)}) {
    if (at < 0) continue;
    base::Error err = r_.readAt(raw, at, &n);
    if (err == base::StreamErrc::eof) {
      if (deferred) missing = err;
      continue;
    }
    if (err) return err;
    if (base::getLe32(raw) != zip64EndRecordSig) continue;
    const Zip64EndRecord rec = Zip64EndRecord::decode(raw);
    end->entries = rec.entriesTotal;
    end->size = rec.directorySize;
    end->offset = rec.directoryOffset;
    end->at = at;
    return {};
  }
  return missing;
}

base::Error ZipReader::readDirectory(const DirectoryEnd& end) {
  const std::int64_t start = base_ + static_cast<std::int64_t>(end.offset);
  const std::int64_t room = r_.size() - start;
  DirectoryCursor cur(&r_, start,
                      static_cast<std::size_t>(std::min<std::int64_t>(
                          room, static_cast<std::int64_t>(maxCentralRecord))));
  for (;;) {
    base::Bytes rec;
    if (base::Error err = cur.peek(centralFileHeaderSize, &rec)) return err;
    // Whatever follows the last header (the end records, normally) ends the
    // directory.
    if (rec.size() < 4 || base::getLe32(rec.data()) != centralFileHeaderSig) break;
    if (rec.size() < centralFileHeaderSize) return base::StreamErrc::unexpectedEof;
    const CentralFileHeader h = CentralFileHeader::decode(rec.data());
    const std::size_t total = centralFileHeaderSize + h.nameLength +
                              h.extraLength + h.commentLength;
    if (base::Error err = cur.peek(total, &rec)) return err;
    if (rec.size() < total) return base::StreamErrc::unexpectedEof;
    const base::Bytes name = rec.subspan(centralFileHeaderSize, h.nameLength);
    // A slot numbers its wide value in 32 bits. Memory runs out long before
    // (four wide values per entry at most beside a 32-byte record), but a
    // machine with enough of it gets a refusal rather than a wrong index.
    if (wide_.size() > max32 - Packed::slots) return ZipErrc::indexFull;
    addEntry(h, name, rec.subspan(centralFileHeaderSize + h.nameLength, h.extraLength));
    cur.skip(total);
  }
  if ((count_ & 0xFFFF) != (end.entries & 0xFFFF)) return ZipErrc::notValid;
  return {};
}

void ZipReader::addEntry(const CentralFileHeader& h, base::Bytes name, base::Bytes extra) {
  static_assert(sizeof(Packed) == 32, "a million entries must cost little more than their names");
  std::uint64_t values[Packed::slots] = {};
  values[Packed::compressed] = h.compressedSize;
  values[Packed::uncompressed] = h.uncompressedSize;
  values[Packed::localHeader] = h.localHeaderOffset;
  readZip64Extra(extra, values);
  values[Packed::namePos] = keepName(name);
  Packed p{};
  p.crc32 = h.crc32;
  p.attributes = h.externalAttributes;
  p.nameLength = h.nameLength;
  p.method = h.method;
  p.hostSystem = static_cast<std::uint8_t>(h.versionMadeBy >> 8);
  for (int slot = 0; slot < Packed::slots; ++slot) {
    pack(&p, static_cast<Packed::Slot>(slot), values[slot]);
  }
  if (count_ / packedBlockEntries == packedBlocks_.size()) {
    packedBlocks_.emplace_back(new Packed[packedBlockEntries]);
  }
  packedBlocks_[count_ / packedBlockEntries][count_ % packedBlockEntries] = p;
  ++count_;
}

std::uint64_t ZipReader::keepName(base::Bytes name) {
  if (name.empty()) return 0;
  std::size_t at = namesEnd_ % nameBlockSize;
  std::size_t block = static_cast<std::size_t>(namesEnd_ / nameBlockSize);
  if (at + name.size() > nameBlockSize) {
    ++block;
    at = 0;
  }
  // Blocks of an archive read before are used again.
  if (block == nameBlocks_.size()) nameBlocks_.emplace_back(new char[nameBlockSize]);
  std::memcpy(nameBlocks_[block].get() + at, name.data(), name.size());
  const std::uint64_t pos = std::uint64_t{block} * nameBlockSize + at;
  namesEnd_ = pos + name.size();
  return pos;
}

void ZipReader::pack(Packed* p, Packed::Slot slot, std::uint64_t v) {
  if (v <= max32) {
    p->value[slot] = static_cast<std::uint32_t>(v);
    return;
  }
  p->value[slot] = static_cast<std::uint32_t>(wide_.size());
  p->wide = static_cast<std::uint8_t>(p->wide | (1u << slot));
  wide_.push_back(v);
}

std::uint64_t ZipReader::unpack(const Packed& p, Packed::Slot slot) const noexcept {
  const std::uint32_t v = p.value[slot];
  return (p.wide & (1u << slot)) != 0 ? wide_[v] : v;
}

// The zip64 extended information field holds, in this order, a 64-bit value
// for each of the three fields that hold all ones. A value it lacks leaves
// the 32-bit field's value in place; the entry then fails when it is read,
// if it fails at all.
void ZipReader::readZip64Extra(base::Bytes extra, std::uint64_t* values) {
  while (extra.size() >= extraHeaderSize) {
    const std::uint16_t tag = base::getLe16(extra.data());
    const std::size_t len = base::getLe16(extra.data() + 2);
    extra = extra.subspan(extraHeaderSize);
    if (len > extra.size()) return;
    if (tag == zip64ExtraTag) {
      base::Bytes v = extra.first(len);
      for (int slot : {Packed::uncompressed, Packed::compressed, Packed::localHeader}) {
        if (values[slot] != max32) continue;
        if (v.size() < 8) return;
        values[slot] = base::getLe64(v.data());
        v = v.subspan(8);
      }
      return;
    }
    extra = extra.subspan(len);
  }
}

base::Error openZip(const std::string& path, std::unique_ptr<ZipReadCloser>* out) {
  platform::File f;
  if (base::Error err = platform::File::openRead(path, &f)) return err;
  std::int64_t size = 0;
  if (base::Error err = f.size(&size)) return err;  // f closes as it goes
  auto zr = std::make_unique<ZipReadCloser>();
  zr->f_ = std::move(f);
  if (base::Error err = zr->init(&zr->f_, size)) return err;
  *out = std::move(zr);
  return {};
}

}  // namespace quarnel::zip
