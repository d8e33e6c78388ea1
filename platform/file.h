// A host file opened by path. Every failure becomes an Error whose text is
// "op path: reason", with the path exactly as the caller passed it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/io.h"

namespace quarnel::platform {

class File;
namespace testing {
void loseDescriptor(const File& f);
}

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
  File() = default;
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

 private:
  // The descriptor or handle stays inside the platform layer.
  friend std::int64_t copyFileRange(File& src, std::optional<std::int64_t> off,
                                    File& dst, std::int64_t n) noexcept;
  friend void testing::loseDescriptor(const File& f);
  friend class OutputTree;

#ifdef _WIN32
  // A HANDLE; null when closed.
  File(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  static base::Error openPath(const std::string& path, unsigned long access,
                        unsigned long disposition, File* out);

  void* handle_ = nullptr;
#else
  File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  static base::Error openPath(const std::string& path, int flags, File* out);

  int fd_ = -1;
#endif
  std::string path_;
};

// What the system tells about the file path names, following links.
base::Error statPath(const std::string& path, FileInfo* out);

}  // namespace quarnel::platform
