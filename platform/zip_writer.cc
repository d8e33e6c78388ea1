/*
 * Writes a ZIP archive front to back to a sink that need not seek. createEntry closes the previous
 * entry, notes the offset and writes a local header; the caller's bytes then pass through the
 * deflater into Output, which buffers and counts them. Checksums and sizes are known only
 * afterwards, so they follow the data in a descriptor and are kept in the entry's record. finish
 * turns the records into the central directory and must be called for a complete archive. Once an
 * operation on the stream fails, the writer stays failed.
 */
#include "platform/zip_writer.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/crc32.h"
#include "platform/utf8.h"
#include "platform/zip_errors.h"
#include "platform/zip_format.h"

namespace platform {
namespace {

// Reports a wrong call without recording it, so the archive can still be used afterwards, unlike
// an error passed through fail.
Error misuse(const char* what) {
  return Error(std::make_error_code(std::errc::invalid_argument),
               std::string("zip: ") + what);
}

}  // namespace

// Tells whether a name has characters that readers with other code pages may show differently.
// Invalid UTF-8 returns false even after a special character, since the flag would then be a false
// promise. "a/b" gives false; "é", "a~b" and a name with a backslash give true.
bool zipNameNeedsUtf8Flag(std::string_view name) noexcept {
  bool special = false;
  while (!name.empty()) {
    char32_t c = 0;
    const std::size_t len = decodeUtf8(name, &c);
    if (len == 0) return false;
    if (c < 0x20 || c > 0x7D || c == '\\') special = true;
    name.remove_prefix(len);
  }
  return special;
}

// The archive's byte stream: gathers small writes into one buffer and counts
// every byte, which gives the offsets the directory records.
class ZipWriter::Output final : public Writer {
 public:
  // The sink is borrowed, so it must outlive the writer.
  explicit Output(Writer* sink) : sink_(sink) {}

  Error write(Bytes buf, std::size_t* n) override {
    *n = 0;
    // used_ never exceeds the buffer size, so the subtraction cannot wrap. Flushing first also
    // keeps the bytes in order when a large write bypasses the buffer below.
    if (buf.size() > kZipBufferSize - used_) {
      if (Error err = flush()) return err;
    }
    if (buf.size() > kZipBufferSize) {
      Error err = sink_->write(buf, n);
      // Counts only what the sink says it took, while buffered bytes are counted when copied in,
      // before the sink has seen them.
      offset_ += *n;
      return err;
    }
    std::memcpy(buf_ + used_, buf.data(), buf.size());
    used_ += buf.size();
    offset_ += buf.size();
    *n = buf.size();
    return {};
  }

  Error put(Bytes buf) {
    std::size_t n = 0;
    return write(buf, &n);
  }

  // What the buffer held is gone whether or not the sink took it: after a
  // failure the archive cannot be finished anyway.
  Error flush() {
    const std::size_t used = used_;
    // Cleared before the write, so the same bytes are not sent again after a failure.
    used_ = 0;
    if (used == 0) return {};
    std::size_t n = 0;
    return sink_->write(Bytes(buf_, used), &n);
  }

  std::uint64_t offset() const noexcept { return offset_; }

 private:
  Writer* sink_;
  unsigned char buf_[kZipBufferSize];
  std::size_t used_ = 0;
  std::uint64_t offset_ = 0;
};

// The Writer that callers get for an entry. It holds no entry of its own, so a pointer kept from
// an earlier entry writes into whichever entry is open now.
class ZipWriter::EntrySink final : public Writer {
 public:
  explicit EntrySink(ZipWriter* zip) : zip_(zip) {}
  Error write(Bytes buf, std::size_t* n) override { return zip_->writeEntry(buf, n); }

 private:
  ZipWriter* zip_;
};

ZipWriter::ZipWriter(std::unique_ptr<Output> out, std::unique_ptr<Deflater> deflater,
                     std::unique_ptr<EntrySink> entry)
    : out_(std::move(out)), deflater_(std::move(deflater)), entry_(std::move(entry)) {}

// Defined here because Output and EntrySink are complete types only in this file, and unique_ptr
// needs that to delete them.
ZipWriter::~ZipWriter() = default;

Error ZipWriter::create(Writer* sink, std::unique_ptr<ZipWriter>* out, int level) {
  std::unique_ptr<Deflater> deflater;
  if (Error err = Deflater::create(&deflater, level)) return err;
  // The entry sink needs the writer's address, so the writer is built with none and receives it on
  // the next line. If the deflater cannot be made, *out is left as it was.
  out->reset(new ZipWriter(std::make_unique<Output>(sink), std::move(deflater), nullptr));
  (*out)->entry_ = std::make_unique<EntrySink>(out->get());
  return {};
}

std::uint64_t ZipWriter::offset() const noexcept { return out_->offset(); }

// Makes the error permanent: createEntry, writeEntry and finish return it from then on.
Error ZipWriter::fail(Error err) {
  failed_ = err;
  return err;
}

bool ZipWriter::Record::directory() const noexcept {
  // createEntry sets the descriptor flag on everything but directories, so the flag doubles as the
  // entry's kind. Changing when it is set also changes the method and whether data is accepted.
  return (flags & zip::kFlagDataDescriptor) == 0;
}

std::uint16_t ZipWriter::Record::method() const noexcept {
  return directory() ? zip::kMethodStore : zip::kMethodDeflate;
}

Bytes ZipWriter::Record::nameBytes() const noexcept {
  return {reinterpret_cast<const unsigned char*>(name), nameLength};
}

// Copies the name into a block that is not moved or reused while the writer lives, so records can
// hold bare pointers. There is no terminating null; the length is kept in the record.
const char* ZipWriter::keepName(std::string_view name) {
  // Before the first block exists there is nowhere to copy even nothing to.
  if (name.empty()) return "";
  constexpr std::size_t kBlock = 64 * 1024;
  // The rest of the old block is given up. With 10 bytes left, a 30-byte name starts a new block
  // of 65536 and leaves 65506.
  if (name.size() > nameBlockLeft_) {
    nameBlockLeft_ = std::max(kBlock, name.size());
    nameBlocks_.emplace_back(new char[nameBlockLeft_]);
    nameNext_ = nameBlocks_.back().get();
  }
  char* at = nameNext_;
  std::memcpy(at, name.data(), name.size());
  nameNext_ += name.size();
  nameBlockLeft_ -= name.size();
  return at;
}

Error ZipWriter::createEntry(std::string_view name, Writer** entry) {
  *entry = nullptr;
  if (failed_) return failed_;
  if (finished_) return misuse("archive already finished");
  // Checked before the previous entry is completed, so a refused name leaves that entry open and
  // writable. The limit also makes the 16-bit cast of the length below lossless.
  if (name.size() > zip::kMax16) return misuse("entry name too long");
  // Has to come before the offset is read: it writes the previous entry's remaining data and
  // descriptor, which move the offset to where this header starts.
  if (Error err = completeEntry()) return fail(err);
  // A trailing slash alone decides: "maps/" is a directory, "maps" a file. The empty name counts
  // as a file, and the test keeps back() off an empty view.
  const bool directory = !name.empty() && name.back() == '/';
  Record r;
  r.localHeaderOffset = out_->offset();
  r.name = keepName(name);
  r.nameLength = static_cast<std::uint16_t>(name.size());
  r.flags = directory ? 0 : zip::kFlagDataDescriptor;
  if (zipNameNeedsUtf8Flag(name)) r.flags |= zip::kFlagUtf8;
  records_.push_back(r);
  entryOpen_ = true;
  crc_ = 0;
  uncompressed_ = 0;
  if (!directory) deflater_->start(out_.get());
  if (Error err = writeLocalHeader(r)) return fail(err);
  *entry = entry_.get();
  return {};
}

Error ZipWriter::writeLocalHeader(const Record& r) {
  zip::LocalFileHeader h;
  // The checksum and sizes are not set, because nothing has been compressed yet; completeEntry
  // supplies them later.
  h.versionNeeded = zip::kVersion20;
  h.flags = r.flags;
  h.method = r.method();
  h.nameLength = r.nameLength;
  unsigned char raw[zip::kLocalFileHeaderSize];
  h.encode(raw);
  if (Error err = out_->put(raw)) return err;
  return out_->put(r.nameBytes());
}

Error ZipWriter::writeEntry(Bytes buf, std::size_t* n) {
  *n = 0;
  if (failed_) return failed_;
  if (!entryOpen_) return misuse("no open entry");
  if (records_.back().directory()) {
    // Writing nothing to a directory succeeds. Writing data is refused without marking the archive
    // as failed, as no bytes have reached the stream.
    return buf.empty() ? Error() : Error(ZipErrc::writeToDirectory);
  }
  // The checksum and the count cover the bytes before compression, as the format requires.
  crc_ = crc32(crc_, buf);
  uncompressed_ += buf.size();
  if (Error err = deflater_->write(buf, n)) return fail(err);
  return {};
}

Error ZipWriter::completeEntry() {
  if (!entryOpen_) return {};
  // Cleared first, so an entry is completed at most once, whether by the next createEntry or by
  // finish.
  entryOpen_ = false;
  Record& r = records_.back();
  if (r.directory()) return {};
  // The deflater must finish before its compressed size is read, since it may still be holding
  // back output.
  if (Error err = deflater_->finish()) return err;
  r.crc32 = crc_;
  r.compressedSize = deflater_->compressedSize();
  r.uncompressedSize = uncompressed_;
  const zip::DataDescriptor d{zip::kDataDescriptorSig, r.crc32,
                              static_cast<std::uint32_t>(r.compressedSize),
                              static_cast<std::uint32_t>(r.uncompressedSize)};
  unsigned char raw[zip::kDataDescriptorSize];
  d.encode(raw);
  return out_->put(raw);
}

Error ZipWriter::finish() {
  if (failed_) return failed_;
  if (finished_) return misuse("archive already finished");
  // Set before the work starts, so a second call is refused. After a failure the earlier test
  // returns the recorded error instead.
  finished_ = true;
  if (Error err = completeEntry()) return fail(err);
  if (Error err = writeCentralDirectory()) return fail(err);
  // The end records may still sit in the buffer; without this flush the archive would lack its
  // tail.
  if (Error err = out_->flush()) return fail(err);
  return {};
}

Error ZipWriter::writeCentralDirectory() {
  const std::uint64_t start = out_->offset();
  for (const Record& r : records_) {
    // The test is >= because kMax32 itself is the format's mark for "see the zip64 extra", so a
    // true value equal to it cannot be stored in the plain field.
    const bool zip64 = r.localHeaderOffset >= zip::kMax32 ||
                       r.compressedSize >= zip::kMax32 ||
                       r.uncompressedSize >= zip::kMax32;
    zip::CentralFileHeader h;
    h.versionMadeBy = zip::kVersion20;
    h.versionNeeded = zip::kVersion20;
    h.flags = r.flags;
    h.method = r.method();
    h.crc32 = r.crc32;
    h.compressedSize = zip64 ? zip::kMax32 : static_cast<std::uint32_t>(r.compressedSize);
    h.uncompressedSize = zip64 ? zip::kMax32 : static_cast<std::uint32_t>(r.uncompressedSize);
    h.nameLength = r.nameLength;
    h.extraLength = zip64 ? static_cast<std::uint16_t>(zip::kZip64ExtraSize) : 0;
    h.localHeaderOffset = r.localHeaderOffset >= zip::kMax32
                              ? zip::kMax32
                              : static_cast<std::uint32_t>(r.localHeaderOffset);
    // One buffer serves first the header and then the extra. Reusing it is fine because put has
    // copied or passed on the bytes before it returns.
    unsigned char raw[zip::kCentralFileHeaderSize + zip::kZip64ExtraSize];
    h.encode(raw);
    if (Error err = out_->put(Bytes(raw, zip::kCentralFileHeaderSize))) return err;
    if (Error err = out_->put(r.nameBytes())) return err;
    if (zip64) {
      zip::Zip64Extra x;
      x.uncompressedSize = r.uncompressedSize;
      x.compressedSize = r.compressedSize;
      x.localHeaderOffset = r.localHeaderOffset;
      x.encode(raw);
      if (Error err = out_->put(Bytes(raw, zip::kZip64ExtraSize))) return err;
    }
  }
  // The directory's size is the distance the offset has moved: from 1000 to 1200 gives 200.
  return writeEndRecords(start, out_->offset() - start);
}

Error ZipWriter::writeEndRecords(std::uint64_t dirOffset, std::uint64_t dirSize) {
  const std::uint64_t count = records_.size();
  const bool zip64 = count >= zip::kMax16 || dirSize >= zip::kMax32 || dirOffset >= zip::kMax32;
  if (zip64) {
    zip::Zip64EndRecord rec;
    rec.versionMadeBy = zip::kVersion45;
    rec.versionNeeded = zip::kVersion45;
    rec.entriesOnDisk = count;
    rec.entriesTotal = count;
    rec.directorySize = dirSize;
    rec.directoryOffset = dirOffset;
    zip::Zip64EndLocator loc;
    // Read before the zip64 record is put, so it is the position where that record will begin,
    // directly after the directory.
    loc.endRecordOffset = out_->offset();
    loc.totalDisks = 1;
    unsigned char raw[zip::kZip64EndRecordSize + zip::kZip64EndLocatorSize];
    rec.encode(raw);
    loc.encode(raw + zip::kZip64EndRecordSize);
    if (Error err = out_->put(raw)) return err;
  }
  zip::EndRecord end;
  // When one value is too large, all the plain fields get the marker, and readers take the real
  // values from the zip64 record.
  end.entriesOnDisk = zip64 ? zip::kMax16 : static_cast<std::uint16_t>(count);
  end.entriesTotal = end.entriesOnDisk;
  end.directorySize = zip64 ? zip::kMax32 : static_cast<std::uint32_t>(dirSize);
  end.directoryOffset = zip64 ? zip::kMax32 : static_cast<std::uint32_t>(dirOffset);
  unsigned char raw[zip::kEndRecordSize];
  end.encode(raw);
  return out_->put(raw);
}

}  // namespace platform
