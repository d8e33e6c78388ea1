// Reading PAK archives: open by path, validate the header, read the whole
// directory, then hand out readers over single members.
//
// The exported names here (UpperCamelCase calls and fields, `err...` values,
// `Max...` limits) are the library's stable API and keep their spelling;
// lowerCamelCase names are internal.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pak999999/errors.h"
#include "pak999999/format.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/section.h"

namespace pak999999 {

class Reader;

// One member as the reader presents it. Belongs to the Reader it came from
// and is valid as long as that Reader lives.
class File {
 public:
  // The stored name: the bytes of the name field before its first NUL, or
  // all 56 bytes when it holds none. No character set is implied.
  std::string_view Name() const noexcept;
  std::uint32_t Filepos() const noexcept { return filepos_; }
  std::uint32_t Filelen() const noexcept { return filelen_; }

  // A fresh reader over exactly the member's bytes, positioned at its first
  // byte. It cannot fail; bytes beyond the end of the archive (as it was when
  // opened) are simply not delivered, so the reader ends early.
  platform::SectionReader Open() const noexcept;

 private:
  friend class Reader;
  Reader* pak_ = nullptr;
  // Names live in one buffer of the Reader, so a million members do not cost
  // a million allocations.
  std::uint32_t nameOffset_ = 0;
  std::uint32_t filepos_ = 0;
  std::uint32_t filelen_ = 0;
  std::uint8_t nameLength_ = 0;
};

// An opened archive: its members in directory order, fixed once opened.
class Reader {
 public:
  Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  virtual ~Reader() = default;

  // The members, in directory order.
  std::span<const pak999999::File> File() const noexcept { return files_; }

  // The archive's size in bytes as it was when opened. Member bytes at or
  // beyond it are never delivered, even if the file has grown since.
  std::int64_t size() const noexcept { return r_.size(); }

  // Reads and validates the header and directory of the archive held in
  // bytes [0, size) of source, which must outlive this Reader. Used by
  // OpenReader; also the way to read an archive from any other source.
  // The first failing check decides the error.
  Error init(platform::ReaderAt* source, std::int64_t size);

 private:
  friend class pak999999::File;
  Error readDirectory(std::uint32_t count);
  Error addEntry(const unsigned char* raw);

  platform::SectionReader r_;
  std::vector<pak999999::File> files_;
  std::string names_;
};

// A Reader that also owns the archive file it reads.
class ReadCloser final : public Reader {
 public:
  // Closes the archive file and returns the result of closing. Member reads
  // fail afterwards, and a second Close fails.
  Error Close() { return f_.close(); }

  // Copies the bytes of member f, which must belong to this archive, into
  // out at its position, with the outcome of platform::copyN from f.Open()
  // into out: exactly Filelen bytes, StreamErrc::eof when the archive ends
  // first (the bytes up to its end stay written), a failing read or write
  // reported as itself. *copied counts the bytes out accepted. Where the
  // system can, the bytes move between the files without passing through
  // a buffer.
  Error CopyMember(const pak999999::File& f, platform::File& out,
                   std::int64_t* copied);

  // The open archive file, for callers that need its identity.
  const platform::File& file() const noexcept { return f_; }

 private:
  friend Error OpenReader(const std::string& name,
                          std::unique_ptr<ReadCloser>* out);
  platform::File f_;
};

// Opens the archive at path name for reading. On success *out holds the
// opened archive; on failure nothing is returned and the file is closed.
[[nodiscard]] Error OpenReader(const std::string& name,
                               std::unique_ptr<ReadCloser>* out);

}  // namespace pak999999
