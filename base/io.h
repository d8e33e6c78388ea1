// Narrow byte-stream interfaces. The library reads and writes only through
// these, so tests can substitute in-memory fakes that fail on demand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/error.h"

namespace quarnel::base {

using Bytes = std::span<const unsigned char>;
using MutableBytes = std::span<unsigned char>;

// Sequential source. Read fills up to buf.size() bytes and stores the count
// in *n. At the end of the data it returns StreamErrc::eof with *n == 0; a
// read may also return fewer bytes than asked without an error.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual Error read(MutableBytes buf, std::size_t* n) = 0;
};

// Random-access source. readAt reads at an absolute offset and never moves
// any position. It returns StreamErrc::eof when it delivers fewer bytes than
// asked because the source ends (*n tells how many it did deliver).
class ReaderAt {
 public:
  virtual ~ReaderAt() = default;
  virtual Error readAt(MutableBytes buf, std::int64_t off, std::size_t* n) = 0;
};

// Sequential sink. write stores the number of bytes accepted in *n, which
// is buf.size() unless an error is returned.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual Error write(Bytes buf, std::size_t* n) = 0;
};

// A sink that can also move to an absolute position.
class WriteSeeker : public Writer {
 public:
  virtual Error seek(std::int64_t pos) = 0;
};

}  // namespace quarnel::base
