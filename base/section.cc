/*
 * Sequential reads go through the positioned read, which clips a request to the window and shifts
 * it to the source's offsets; then pos_ moves. readFull loops over any Reader until the buffer is
 * full.
 */
#include "base/section.h"

#include <algorithm>

namespace quarnel::base {

Error SectionReader::read(MutableBytes buf, std::size_t* n) {
  Error err = readAt(buf, pos_ - base_, n);
  // readAt sets *n even when it fails, so bytes delivered alongside an error still advance the
  // position.
  pos_ += static_cast<std::int64_t>(*n);
  return err;
}

Error SectionReader::readAt(MutableBytes buf, std::int64_t off,
                            std::size_t* n) {
  *n = 0;
  if (off < 0 || off >= limit_ - base_) return StreamErrc::eof;
  const std::int64_t abs = base_ + off;
  const std::int64_t room = limit_ - abs;
  const bool crosses = static_cast<std::int64_t>(buf.size()) > room;
  if (crosses) buf = buf.first(static_cast<std::size_t>(room));
  Error err = src_->readAt(buf, abs, n);
  if (err) return err;
  if (crosses) return StreamErrc::eof;
  return {};
}

Error readFull(Reader& r, MutableBytes buf, std::size_t* n) {
  std::size_t done = 0;
  while (done < buf.size()) {
    std::size_t got = 0;
    Error err = r.read(buf.subspan(done), &got);
    done += got;
    // A full buffer counts as success, so an error that came with its last bytes is dropped.
    if (done == buf.size()) break;
    if (err == StreamErrc::eof) {
      *n = done;
      if (done == 0) return StreamErrc::eof;
      return StreamErrc::unexpectedEof;
    }
    if (err) {
      *n = done;
      return err;
    }
  }
  *n = done;
  return {};
}

}  // namespace quarnel::base
