/*
 * Streams a ZIP archive to a sink front to back without seeking. An entry's bytes pass from the
 * shared EntrySink through writeEntry, which tallies checksum and length, into the deflater and
 * then Output, which buffers them and counts offsets. Sizes are known only after the data, so
 * completeEntry puts them in a trailing descriptor and in the entry's Record, from which finish
 * builds the central directory. One entry is open at a time, and starting another or finishing
 * closes it. A failure while producing the archive is kept in failed_ and refuses further work
 * until reset.
 */
#include "zip/writer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/utf8.h"
#include "zip/crc32.h"
#include "zip/errors.h"
#include "zip/format.h"

namespace quarnel::zip {

// True when name is valid UTF-8 and has a character that other encodings may read differently.
// "a/b" gives false and "a~b" true, since '~' is 0x7E. One undecodable sequence gives false
// whatever came before it, so such a name is not declared UTF-8.
bool zipNameNeedsUtf8Flag(std::string_view name) noexcept {
  bool special = false;
  while (!name.empty()) {
    char32_t c = 0;
    const std::size_t len = base::decodeUtf8(name, &c);
    if (len == 0) return false;
    if (c < 0x20 || c > 0x7D || c == '\\') special = true;
    name.remove_prefix(len);
  }
  return special;
}

// The archive's byte stream: gathers small writes into one buffer and counts
// every byte, which gives the offsets the directory records.
class ZipWriter::Output final : public base::Writer {
 public:
  explicit Output(base::Writer* sink) : sink_(sink) {}

  base::Error write(base::Bytes buf, std::size_t* n) override {
    *n = 0;
    // Only a write larger than the free space flushes: with 10 bytes free, 10 bytes are buffered,
    // while 11 push out the old contents first.
    if (buf.size() > zipBufferSize - used_) {
      if (base::Error err = flush()) return err;
    }
    // The buffer is empty here, because a write this large also failed the test above, so going
    // straight to the sink keeps the bytes in order.
    if (buf.size() > zipBufferSize) {
      base::Error err = sink_->write(buf, n);
      offset_ += *n;
      return err;
    }
    std::memcpy(buf_ + used_, buf.data(), buf.size());
    used_ += buf.size();
    // Counted when buffered, not when flushed, so offset() is the archive position of the next
    // byte even while earlier ones wait in memory.
    offset_ += buf.size();
    *n = buf.size();
    return {};
  }

  base::Error put(base::Bytes buf) {
    std::size_t n = 0;
    return write(buf, &n);
  }

  // What the buffer held is gone whether or not the sink took it: after a
  // failure the archive cannot be finished anyway.
  base::Error flush() {
    const std::size_t used = used_;
    used_ = 0;
    if (used == 0) return {};
    std::size_t n = 0;
    return sink_->write(base::Bytes(buf_, used), &n);
  }

  std::uint64_t offset() const noexcept { return offset_; }

  void reset(base::Writer* sink) noexcept {
    sink_ = sink;
    used_ = 0;
    offset_ = 0;
  }

 private:
  // Not owned; it must stay valid until the last flush.
  base::Writer* sink_;
  unsigned char buf_[zipBufferSize];
  std::size_t used_ = 0;
  std::uint64_t offset_ = 0;
};

class ZipWriter::EntrySink final : public base::Writer {
 public:
  explicit EntrySink(ZipWriter* zip) : zip_(zip) {}
  base::Error write(base::Bytes buf, std::size_t* n) override { return zip_->writeEntry(buf, n); }

 private:
  ZipWriter* zip_;
};

ZipWriter::ZipWriter(std::unique_ptr<Output> out, std::unique_ptr<Deflater> deflater,
                     std::unique_ptr<EntrySink> entry)
    : out_(std::move(out)), deflater_(std::move(deflater)), entry_(std::move(entry)) {}

// Defined here because the unique_ptr members need the complete Output and EntrySink types.
// Nothing is flushed on destruction, so bytes still buffered without a finish() are dropped.
ZipWriter::~ZipWriter() = default;

std::unique_ptr<ZipWriter> ZipWriter::create(base::Writer* sink, int level,
                                             std::size_t pieceSize) {
  std::unique_ptr<ZipWriter> zip(new ZipWriter(std::make_unique<Output>(sink),
                                               Deflater::create(level, pieceSize), nullptr));
  // Made last because it needs the address of the finished ZipWriter. The same object serves each
  // entry, so a pointer from an earlier createEntry writes to whichever entry is open now.
  zip->entry_ = std::make_unique<EntrySink>(zip.get());
  return zip;
}

std::uint64_t ZipWriter::offset() const noexcept { return out_->offset(); }

void ZipWriter::reset(base::Writer* sink) {
  out_->reset(sink);
  // Records point into the name blocks, so both are dropped together.
  records_.clear();
  nameBlocks_.clear();
  nameNext_ = nullptr;
  nameBlockLeft_ = 0;
  entryOpen_ = false;
  finished_ = false;
  crc_ = 0;
  uncompressed_ = 0;
  failed_ = {};
}

base::Error ZipWriter::fail(base::Error err) {
  failed_ = err;
  return err;
}

// The flags double as the entry's kind: createEntry leaves the descriptor bit off for directories
// alone, and method() follows from it.
bool ZipWriter::Record::directory() const noexcept {
  return (flags & flagDataDescriptor) == 0;
}

std::uint16_t ZipWriter::Record::method() const noexcept {
  return directory() ? methodStore : methodDeflate;
}

base::Bytes ZipWriter::Record::nameBytes() const noexcept {
  return {reinterpret_cast<const unsigned char*>(name), nameLength};
}

// Copies name into a block that stays put while records_ grows, and returns the copy without a
// terminator; the length lives in the Record. If 40 bytes are left and the name has 100, those 40
// are abandoned and a new block begins, with 65436 left afterwards.
const char* ZipWriter::keepName(std::string_view name) {
  // Before the first block exists there is nowhere to copy even nothing to.
  if (name.empty()) return "";
  constexpr std::size_t blockBytes = 64 * 1024;
  if (name.size() > nameBlockLeft_) {
    nameBlockLeft_ = std::max(blockBytes, name.size());
    nameBlocks_.emplace_back(new char[nameBlockLeft_]);
    nameNext_ = nameBlocks_.back().get();
  }
  char* at = nameNext_;
  std::memcpy(at, name.data(), name.size());
  nameNext_ += name.size();
  nameBlockLeft_ -= name.size();
  return at;
}

base::Error ZipWriter::createEntry(std::string_view name, base::Writer** entry) {
  *entry = nullptr;
  if (failed_) return failed_;
  if (finished_) return ZipErrc::alreadyFinished;
  // Refused before the open entry is touched and without setting failed_, so the caller can carry
  // on with that entry or try a shorter name.
  if (name.size() > max16) return ZipErrc::nameTooLong;
  if (base::Error err = completeEntry()) return fail(err);
  const bool directory = !name.empty() && name.back() == '/';
  Record r;
  // Read only after completeEntry has put the previous entry's remaining data and descriptor; any
  // earlier, it would point into that entry.
  r.localHeaderOffset = out_->offset();
  r.name = keepName(name);
  r.nameLength = static_cast<std::uint16_t>(name.size());
  r.flags = directory ? 0 : flagDataDescriptor;
  if (zipNameNeedsUtf8Flag(name)) r.flags |= flagUtf8;
  records_.push_back(r);
  entryOpen_ = true;
  crc_ = 0;
  uncompressed_ = 0;
  if (!directory) deflater_->start(out_.get());
  if (base::Error err = writeLocalHeader(r)) return fail(err);
  *entry = entry_.get();
  return {};
}

// Leaves checksum and sizes unset, as they are not known yet; for files the descriptor after the
// data supplies them.
base::Error ZipWriter::writeLocalHeader(const Record& r) {
  LocalFileHeader h;
  h.versionNeeded = version20;
  h.flags = r.flags;
  h.method = r.method();
  h.nameLength = r.nameLength;
  unsigned char raw[localFileHeaderSize];
  h.encode(raw);
  if (base::Error err = out_->put(raw)) return err;
  return out_->put(r.nameBytes());
}

base::Error ZipWriter::writeEntry(base::Bytes buf, std::size_t* n) {
  *n = 0;
  if (failed_) return failed_;
  if (!entryOpen_) return ZipErrc::noOpenEntry;
  // A directory entry has no data, so an empty write succeeds and anything else is refused without
  // failing the archive.
  if (records_.back().directory()) {
    return buf.empty() ? base::Error() : base::Error(ZipErrc::writeToDirectory);
  }
  // Tallied before compression. If the deflater then fails, failed_ keeps these totals from
  // reaching a record.
  crc_ = crc32(crc_, buf);
  uncompressed_ += buf.size();
  if (base::Error err = deflater_->write(buf, n)) return fail(err);
  return {};
}

base::Error ZipWriter::completeEntry() {
  if (!entryOpen_) return {};
  entryOpen_ = false;
  Record& r = records_.back();
  if (r.directory()) return {};
  // Must come before the size is read and the descriptor is put, since finishing the stream can
  // still emit compressed bytes.
  if (base::Error err = deflater_->finish()) return err;
  r.crc32 = crc_;
  r.compressedSize = deflater_->compressedSize();
  r.uncompressedSize = uncompressed_;
  const DataDescriptor d{dataDescriptorSig, r.crc32,
                              static_cast<std::uint32_t>(r.compressedSize),
                              static_cast<std::uint32_t>(r.uncompressedSize)};
  unsigned char raw[dataDescriptorSize];
  d.encode(raw);
  return out_->put(raw);
}

base::Error ZipWriter::finish() {
  if (failed_) return failed_;
  if (finished_) return ZipErrc::alreadyFinished;
  finished_ = true;
  if (base::Error err = completeEntry()) return fail(err);
  if (base::Error err = writeCentralDirectory()) return fail(err);
  if (base::Error err = out_->flush()) return fail(err);
  return {};
}

namespace {

// Keeps in tail the last bytes of everything b has held in turn.
void keepTail(std::array<unsigned char, zip64EndLocatorSize>* tail, base::Bytes b) noexcept {
  // With a 20-byte tail, a 3-byte piece moves the last 17 bytes to the front and fills the final
  // 3; a 46-byte piece replaces the whole tail.
  const std::size_t n = std::min(b.size(), tail->size());
  if (n == 0) return;
  std::memmove(tail->data(), tail->data() + n, tail->size() - n);
  std::memcpy(tail->data() + tail->size() - n, b.data() + b.size() - n, n);
}

}  // namespace

base::Error ZipWriter::writeCentralDirectory() {
  const std::uint64_t start = out_->offset();
  std::array<unsigned char, zip64EndLocatorSize> tail{};
  const auto put = [&](base::Bytes b) {
    keepTail(&tail, b);
    return out_->put(b);
  };
  for (const Record& r : records_) {
    // Reaching max32 already counts, because that value in a 32-bit field means "see the zip64
    // extra". An entry of 100 compressed bytes at offset 5000000000 gets max32 in both size fields
    // and the offset, and its extra carries 100 and 5000000000.
    const bool zip64 = r.localHeaderOffset >= max32 ||
                       r.compressedSize >= max32 ||
                       r.uncompressedSize >= max32;
    CentralFileHeader h;
    h.versionMadeBy = version20;
    h.versionNeeded = version20;
    h.flags = r.flags;
    h.method = r.method();
    h.crc32 = r.crc32;
    h.compressedSize = zip64 ? max32 : static_cast<std::uint32_t>(r.compressedSize);
    h.uncompressedSize = zip64 ? max32 : static_cast<std::uint32_t>(r.uncompressedSize);
    h.nameLength = r.nameLength;
    h.extraLength = zip64 ? static_cast<std::uint16_t>(zip64ExtraSize) : 0;
    h.localHeaderOffset = r.localHeaderOffset >= max32
                              ? max32
                              : static_cast<std::uint32_t>(r.localHeaderOffset);
    unsigned char raw[centralFileHeaderSize + zip64ExtraSize];
    h.encode(raw);
    if (base::Error err = put(base::Bytes(raw, centralFileHeaderSize))) return err;
    if (base::Error err = put(r.nameBytes())) return err;
    if (zip64) {
      Zip64Extra x;
      x.uncompressedSize = r.uncompressedSize;
      x.compressedSize = r.compressedSize;
      x.localHeaderOffset = r.localHeaderOffset;
      // raw can be reused because the header has already been put.
      x.encode(raw);
      if (base::Error err = put(base::Bytes(raw, zip64ExtraSize))) return err;
    }
  }
  return writeEndRecords(start, out_->offset() - start,
                         Zip64EndLocator::decode(tail.data()).locatesOnlyDisk());
}

base::Error ZipWriter::writeEndRecords(std::uint64_t dirOffset, std::uint64_t dirSize,
                                           bool endsLikeLocator) {
  const std::uint64_t count = records_.size();
  // Equality counts here too, so 65535 entries already need the zip64 record.
  const bool zip64 = count >= max16 || dirSize >= max32 || dirOffset >= max32;
  // A reader takes a directory that ends like a zip64 end locator for one,
  // and looks where it points; a real locator and record settle that.
  if (zip64 || endsLikeLocator) {
    Zip64EndRecord rec;
    rec.versionMadeBy = version45;
    rec.versionNeeded = version45;
    rec.entriesOnDisk = count;
    rec.entriesTotal = count;
    rec.directorySize = dirSize;
    rec.directoryOffset = dirOffset;
    Zip64EndLocator loc;
    // Taken before the record is put, so it is the record's own position. The locator follows it
    // directly and ends up just before the end record, where readers look for it.
    loc.endRecordOffset = out_->offset();
    loc.totalDisks = 1;
    unsigned char raw[zip64EndRecordSize + zip64EndLocatorSize];
    rec.encode(raw);
    loc.encode(raw + zip64EndRecordSize);
    if (base::Error err = out_->put(raw)) return err;
  }
  EndRecord end;
  // When only endsLikeLocator brought in the zip64 records, these fields keep their real values,
  // which fit because each is below its limit.
  end.entriesOnDisk = zip64 ? max16 : static_cast<std::uint16_t>(count);
  end.entriesTotal = end.entriesOnDisk;
  end.directorySize = zip64 ? max32 : static_cast<std::uint32_t>(dirSize);
  end.directoryOffset = zip64 ? max32 : static_cast<std::uint32_t>(dirOffset);
  unsigned char raw[endRecordSize];
  end.encode(raw);
  return out_->put(raw);
}

}  // namespace quarnel::zip
