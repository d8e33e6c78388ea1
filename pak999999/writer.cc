#include "pak999999/writer.h"

#include <algorithm>
#include <utility>

#include "base/section.h"
#include "platform/copy.h"

namespace pak999999 {

Error Writer::Create(std::string_view name) {
  if (closed_) return errAlreadyClosed;
  finishEntry();
  if (name.size() > MaxFileName) return errNameTooLong;
  if (count_ >= MaxFiles) return errTooManyFiles;
  pakEntry e;
  std::copy(name.begin(), name.end(), e.Name.begin());
  e.Filepos = static_cast<std::uint32_t>(offset_);
  if (count_ % dirBlockEntries == 0) {
    dir_.emplace_back(new unsigned char[dirBlockEntries * entrySize]);
  }
  e.encode(dirEntry(count_));
  ++count_;
  return {};
}

unsigned char* Writer::dirEntry(std::uint32_t i) const noexcept {
  return dir_[i / dirBlockEntries].get() + i % dirBlockEntries * entrySize;
}

// Settling the length at every Create, not only at the next member's start,
// keeps a refused Create harmless: the member stays open and later writes
// simply move its length on.
void Writer::finishEntry() noexcept {
  if (count_ == 0) return;
  unsigned char* last = dirEntry(count_ - 1);
  const std::uint32_t filepos = base::getLe32(last + MaxFileName);
  base::putLe32(last + MaxFileName + 4,
                    static_cast<std::uint32_t>(offset_) - filepos);
}

Error Writer::Write(base::Bytes p, std::size_t* n) {
  *n = 0;
  if (closed_) return errAlreadyClosed;
  if (count_ == 0) return errFileNotOpen;
  // Compared without forming offset + size, which a huge p could overflow.
  if (p.size() > MaxOffset ||
      offset_ > std::int64_t{MaxOffset} - static_cast<std::int64_t>(p.size())) {
    return errFileTooBig;
  }
  if (Error err = flushRange()) return err;
  Error err = w_->write(p, n);
  offset_ += static_cast<std::int64_t>(*n);
  return err;
}

Error Writer::CopyFrom(platform::File& src, const platform::FileInfo& info,
                       std::int64_t* copied) {
  constexpr std::size_t chunk = platform::copyChunk;
  *copied = 0;
  if (!copyBuf_) copyBuf_.reset(new unsigned char[chunk]);
  bool kernelTried = !isFile_;
  std::size_t want = chunk;
  for (;;) {
    std::size_t n = 0;
    Error readErr = src.read({copyBuf_.get(), want}, &n);
    if (n > 0) {
      std::size_t put = 0;
      Error writeErr = Write({copyBuf_.get(), n}, &put);
      *copied += static_cast<std::int64_t>(put);
      if (writeErr) return writeErr;
    }
    if (readErr == base::StreamErrc::eof) return {};
    if (readErr) return readErr;
    if (n < want && info.regular && *copied == info.size) return {};
    want = chunk;
    // A full first chunk says the file may be large; small files never pay
    // for the attempt.
    if (n == chunk && !kernelTried) {
      kernelTried = true;
      want = copyInKernel(src, copied);
    }
  }
}

// Moves src on from its file position, a chunk boundary of the copy loop,
// straight from file to file, up to the last chunk that Write would still
// accept in full. It stops quietly at the end of src and at any failure,
// unsupported file systems included: the loop carries on from there, meets
// the same failure and reports it as it would have without this step.
// Returns the size of the loop's next read: the rest of the chunk the
// kernel stopped in, so every later chunk has the place a plain loop would
// give it.
std::size_t Writer::copyInKernel(platform::File& src, std::int64_t* copied) {
  constexpr std::int64_t chunk = platform::copyChunk;
  const std::int64_t room = std::int64_t{MaxOffset} - offset_;
  const std::int64_t limit = room - room % chunk;
  const std::int64_t moved =
      platform::copyFileRange(src, std::nullopt, file_, limit);
  offset_ += moved;
  *copied += moved;
  return static_cast<std::size_t>(chunk - moved % chunk);
}

Error Writer::appendRange(platform::File& src, std::int64_t off, std::int64_t n) {
  if (closed_) return errAlreadyClosed;
  if (count_ == 0 || !isFile_) return errFileNotOpen;
  if (n > std::int64_t{MaxOffset} - offset_) return errFileTooBig;
  const bool continues = rangeSrc_ == &src && rangeOff_ + rangeLen_ == off;
  if (!continues) {
    if (Error err = flushRange()) return err;
    rangeSrc_ = &src;
    rangeOff_ = off;
  }
  rangeLen_ += n;
  offset_ += n;
  return {};
}

// One system call for a run of members instead of one each: members lie
// back to back, and each call has a cost of its own, which for a thousand
// members of a MiB came to a fifth of the whole copy.
Error Writer::flushRange() {
  if (rangeLen_ == 0) return {};
  const std::int64_t moved = platform::copyFileRange(*rangeSrc_, rangeOff_, file_, rangeLen_);
  base::SectionReader rest(rangeSrc_, rangeOff_ + moved, rangeLen_ - moved);
  rangeLen_ = 0;
  std::int64_t copied = 0;
  return platform::copyN(*w_, rest, rest.size(), &copied);
}

Error Writer::finish() {
  finishEntry();
  if (Error err = flushRange()) return err;
  const std::int64_t dirSize = std::int64_t{count_} * std::int64_t{entrySize};
  if (offset_ > std::int64_t{MaxOffset} - dirSize) return errBadDirOfs;
  std::size_t n = 0;
  for (std::uint32_t i = 0; i < count_; i += dirBlockEntries) {
    const std::size_t entries = std::min<std::size_t>(dirBlockEntries, count_ - i);
    if (Error err = w_->write({dirEntry(i), entries * entrySize}, &n)) return err;
  }
  unsigned char raw[headerSize];
  pakHeader{pakIdent, static_cast<std::uint32_t>(offset_),
            static_cast<std::uint32_t>(dirSize)}
      .encode(raw);
  // The ident goes last, in a write of its own: a stream that takes part of
  // a write and then fails must not leave "PACK" in front of offsets it cut
  // short, which a reader would take for a complete, smaller archive.
  constexpr std::size_t identSize = 4;
  if (Error err = w_->seek(identSize)) return err;
  if (Error err = w_->write({raw + identSize, headerSize - identSize}, &n)) return err;
  if (Error err = w_->seek(0)) return err;
  return w_->write({raw, identSize}, &n);
}

Error Writer::Close() {
  if (closed_) return errAlreadyClosed;
  Error err = finish();
  closed_ = true;
  // The directory may be large; it is of no use once written or refused.
  std::vector<std::unique_ptr<unsigned char[]>>().swap(dir_);
  if (!isFile_) return err;
  Error closeErr = file_.close();
  return err ? err : closeErr;
}

Error NewWriter(base::WriteSeeker* w, std::unique_ptr<Writer>* out) {
  if (Error err = w->seek(0)) return err;
  const unsigned char zeros[headerSize] = {};
  std::size_t n = 0;
  if (Error err = w->write(zeros, &n)) return err;
  out->reset(new Writer(w));
  return {};
}

Error newFileWriter(platform::File f, std::unique_ptr<Writer>* out) {
  std::unique_ptr<Writer> wr;
  if (Error err = NewWriter(&f, &wr)) {
    base::ignoreError(f.close());
    return err;
  }
  // The Writer was started on the local File; point it at its own copy.
  wr->file_ = std::move(f);
  wr->w_ = &wr->file_;
  wr->isFile_ = true;
  *out = std::move(wr);
  return {};
}

Error OpenWriter(const std::string& name, std::unique_ptr<Writer>* out) {
  platform::File f;
  if (Error err = platform::File::create(name, &f)) return err;
  return newFileWriter(std::move(f), out);
}

}  // namespace pak999999
