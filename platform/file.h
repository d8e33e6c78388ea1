// A host file opened by path. Every failure becomes an Error whose text is
// "op path: reason", with the path exactly as the caller passed it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "base/io.h"

namespace quarnel::platform {

// What the system tells about an open file.
struct FileInfo {
  // To recognise the same file under another name: device and inode, or on
  // Windows volume serial number and file index.
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::int64_t size = 0;
  bool regular = false;
};

class File final : public base::Reader, public base::ReaderAt, public base::WriteSeeker {
 public:
  // The system's own name for an open file, a descriptor or a Windows
  // HANDLE, in an integer wide enough for either.
  using Native = std::intptr_t;
  // What a File that holds no file has.
  static constexpr Native closed = -1;

  File() = default;
  // Takes over native, an open descriptor or HANDLE, which the File closes;
  // path names the file in its failures.
  File(Native native, std::string path) noexcept : native_(native), path_(std::move(path)) {}
  ~File() override;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file for reading only.
  static base::Error openRead(const std::string& path, File* out);
  // Creates or truncates a file for reading and writing, mode 0666 before
  // the umask.
  static base::Error create(const std::string& path, File* out);
  // Creates or truncates a file for writing only, mode 0666 before the
  // umask, as a shell's > does: for an output written once from start to
  // end. What is there already and is not a regular file is written as it
  // is: a named pipe's open waits for a reader, which then gets every byte.
  static base::Error createWriteOnly(const std::string& path, File* out);
  // Creates a file that must not exist yet, for reading and writing, mode
  // 0666 before the umask. Fails with EEXIST when anything, even a dangling
  // link, is at path.
  static base::Error createNew(const std::string& path, File* out);

  base::Error size(std::int64_t* out) const;
  base::Error stat(FileInfo* out) const;

  // One read at the file position: up to buf.size() bytes, fewer when the
  // system delivers fewer, and StreamErrc::eof only when nothing is left.
  base::Error read(base::MutableBytes buf, std::size_t* n) override;

  base::Error readAt(base::MutableBytes buf, std::int64_t off, std::size_t* n) override;
  base::Error write(base::Bytes buf, std::size_t* n) override;
  base::Error seek(std::int64_t pos) override;

  // Closes the descriptor. Closing a file that is not open fails with
  // EBADF, named after the path the file was opened with.
  base::Error close();

  const std::string& path() const noexcept { return path_; }
  // The descriptor or HANDLE, or closed, for calls to the system; the File
  // still owns it.
  Native native() const noexcept { return native_; }

 private:
  Native native_ = closed;
  std::string path_;
};

// What the system tells about the file path names, following links. On
// Windows a named pipe (\\.\pipe\name) is not opened, as that would connect
// to its server: it is not regular and has dev and ino 0.
base::Error statPath(const std::string& path, FileInfo* out);

}  // namespace quarnel::platform
