#include "pak999999/reader.h"

#include <algorithm>

#include "platform/copy.h"

namespace pak999999 {
namespace {

// Directory entries are read in blocks of this many, so a large directory
// costs a few hundred reads instead of a million, and memory besides the
// member list stays at 256 KiB.
constexpr std::uint32_t entriesPerBlock = 4096;

// Random access to bytes the caller holds in memory.
class MemorySource final : public base::ReaderAt {
 public:
  explicit MemorySource(base::Bytes data) noexcept : data_(data) {}

  Error readAt(base::MutableBytes buf, std::int64_t off, std::size_t* n) override {
    *n = 0;
    if (off < 0 || static_cast<std::uint64_t>(off) >= data_.size()) {
      return buf.empty() ? Error() : base::StreamErrc::eof;
    }
    const base::Bytes rest = data_.subspan(static_cast<std::size_t>(off));
    *n = std::min(buf.size(), rest.size());
    std::copy_n(rest.begin(), *n, buf.begin());
    if (*n < buf.size()) return base::StreamErrc::eof;
    return {};
  }

 private:
  base::Bytes data_;
};

// A Reader that owns its source, as ReadCloser owns its file.
class MemoryReader final : public Reader {
 public:
  explicit MemoryReader(base::Bytes data) noexcept : source(data) {}
  MemorySource source;
};

}  // namespace

std::string_view File::Name() const noexcept {
  return std::string_view(pak_->names_).substr(nameOffset_, nameLength_);
}

base::SectionReader File::Open() const noexcept {
  return base::SectionReader(&pak_->r_, filepos_, filelen_);
}

Error File::Read(base::MutableBytes buf, std::size_t* n) const {
  base::SectionReader member = Open();
  return base::readFull(member, buf.first(std::min<std::size_t>(buf.size(), filelen_)), n);
}

const pak999999::File* Reader::Find(std::string_view name) const noexcept {
  for (const pak999999::File& f : files_) {
    if (f.Name() == name) return &f;
  }
  return nullptr;
}

Error Reader::init(base::ReaderAt* source, std::int64_t size) {
  r_ = base::SectionReader(source, 0, size);
  unsigned char raw[headerSize];
  std::size_t n = 0;
  if (Error err = base::readFull(r_, raw, &n)) return err;
  const pakHeader h = pakHeader::decode(raw);
  if (h.Ident != pakIdent) return errBadIdent;
  if (h.Dirlen % entrySize != 0) return errBadDirLen;
  const std::uint32_t count = h.Dirlen / entrySize;
  if (count > MaxFiles) return errTooManyFiles;
  if (h.Dirofs > MaxOffset - h.Dirlen) return errBadDirOfs;
  r_.seekTo(h.Dirofs);
  return readDirectory(count);
}

Error Reader::readDirectory(std::uint32_t count) {
  // No more slots, and no larger a block, than the file can hold entries
  // for, so a short file claiming a huge directory costs no more memory
  // than its size.
  const std::int64_t room = std::max<std::int64_t>(0, r_.size() - r_.offset());
  const auto fits = static_cast<std::uint32_t>(
      std::min<std::int64_t>(count, room / static_cast<std::int64_t>(entrySize)));
  files_.reserve(fits);
  const std::uint32_t perBlock = std::clamp<std::uint32_t>(fits, 1, entriesPerBlock);
  std::vector<unsigned char> block(perBlock * entrySize);
  std::uint32_t left = count;
  while (left > 0) {
    const std::uint32_t want = std::min(left, perBlock);
    std::size_t got = 0;
    Error readErr = r_.read(
        base::MutableBytes(block.data(), want * entrySize), &got);
    // Entries read in full are checked before a read failure is reported,
    // exactly as if each entry had been read on its own.
    const std::size_t whole = got / entrySize;
    for (std::size_t i = 0; i < whole; ++i) {
      if (Error err = addEntry(block.data() + i * entrySize)) return err;
    }
    if (readErr == base::StreamErrc::eof) {
      return got % entrySize == 0 ? base::StreamErrc::eof
                                  : base::StreamErrc::unexpectedEof;
    }
    if (readErr) return readErr;
    left -= want;
  }
  return {};
}

Error Reader::addEntry(const unsigned char* raw) {
  const pakEntry e = pakEntry::decode(raw);
  if (e.Filelen > MaxOffset) return errBadFileLen;
  if (e.Filepos > MaxOffset - e.Filelen) return errBadFilePos;
  pak999999::File f;
  f.pak_ = this;
  f.nameOffset_ = static_cast<std::uint32_t>(names_.size());
  f.nameLength_ = static_cast<std::uint8_t>(e.nameLength());
  f.filepos_ = e.Filepos;
  f.filelen_ = e.Filelen;
  names_.append(reinterpret_cast<const char*>(e.Name.data()), f.nameLength_);
  files_.push_back(f);
  return {};
}

// The kernel copies what lies inside the archive; the plain loop does the
// rest, so a member cut short by the end of the archive, or a failing read
// or write, ends exactly as it would without the kernel's help.
Error ReadCloser::CopyMember(const pak999999::File& f, platform::File& out,
                             std::int64_t* copied) {
  const std::int64_t pos = f.Filepos();
  const std::int64_t there = std::clamp<std::int64_t>(size() - pos, 0, f.Filelen());
  const std::int64_t done = platform::copyFileRange(f_, pos, out, there);
  base::SectionReader rest = f.Open();
  rest.seekTo(done);
  Error err = platform::copyN(out, rest, f.Filelen() - done, copied);
  *copied += done;
  return err;
}

Error OpenReader(const std::string& name, std::unique_ptr<ReadCloser>* out) {
  platform::File f;
  if (Error err = platform::File::openRead(name, &f)) return err;
  std::int64_t size = 0;
  if (Error err = f.size(&size)) return err;  // f closes as it goes
  auto rc = std::make_unique<ReadCloser>();
  rc->f_ = std::move(f);
  if (Error err = rc->init(&rc->f_, size)) return err;
  *out = std::move(rc);
  return {};
}

Error OpenReaderMemory(base::Bytes data, std::unique_ptr<Reader>* out) {
  auto r = std::make_unique<MemoryReader>(data);
  if (Error err = r->init(&r->source, static_cast<std::int64_t>(data.size()))) return err;
  *out = std::move(r);
  return {};
}

}  // namespace pak999999
