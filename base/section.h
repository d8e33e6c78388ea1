// A window over part of a random-access source, with a sequential position
// of its own. Positioned reads never move that position.
#pragma once

#include <cstdint>

#include "base/io.h"

namespace quarnel::base {

class SectionReader final : public Reader, public ReaderAt {
 public:
  SectionReader() = default;
  // Covers bytes [base, base + length) of src; src must outlive the window.
  SectionReader(ReaderAt* src, std::int64_t base, std::int64_t length) noexcept
      : src_(src), base_(base), limit_(base + length), pos_(base) {}

  // Reads from the sequential position and advances it. At or past the end
  // of the window: no bytes and StreamErrc::eof.
  Error read(MutableBytes buf, std::size_t* n) override;

  // Reads at off within the window. At or beyond its end: no bytes and eof;
  // crossing its end: the bytes up to the end, and eof.
  Error readAt(MutableBytes buf, std::int64_t off, std::size_t* n) override;

  // Moves the sequential position to off within the window; nothing is read,
  // so any offset is accepted.
  void seekTo(std::int64_t off) noexcept { pos_ = base_ + off; }

  std::int64_t size() const noexcept { return limit_ - base_; }
  ReaderAt* source() const noexcept { return src_; }
  std::int64_t base() const noexcept { return base_; }
  // Position of the next sequential read, relative to the window's start.
  std::int64_t offset() const noexcept { return pos_ - base_; }

 private:
  ReaderAt* src_ = nullptr;
  std::int64_t base_ = 0;
  std::int64_t limit_ = 0;
  std::int64_t pos_ = 0;
};

// Reads exactly buf.size() bytes from r. Fails with eof when nothing at all
// was read and with unexpectedEof when the source ended part way; other
// errors pass through. *n receives the count read in every case.
Error readFull(Reader& r, MutableBytes buf, std::size_t* n);

}  // namespace quarnel::base
