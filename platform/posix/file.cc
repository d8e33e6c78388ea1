#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/posix/stat_info.h"

namespace quarnel::platform {
namespace {

// One read at offset off that leaves the file position alone.
ssize_t readAtOnce(int fd, void* buf, std::size_t len, off_t off) {
#ifdef __EMSCRIPTEN__
  // Emscripten's pread keeps only the low 32 bits of the offset, and reads
  // past 4 GiB would silently come from the wrong place; its seek is exact,
  // and its files live in the process, so going there and back is cheap.
  const off_t pos = ::lseek(fd, 0, SEEK_CUR);
  if (pos < 0 || ::lseek(fd, off, SEEK_SET) < 0) return -1;
  const ssize_t r = ::read(fd, buf, len);
  const int readErrno = errno;
  ::lseek(fd, pos, SEEK_SET);
  errno = readErrno;
  return r;
#else
  return ::pread(fd, buf, len, off);
#endif
}

}  // namespace

using base::Bytes;
using base::Error;
using base::MutableBytes;
using base::StreamErrc;

namespace {

Error openPath(const std::string& path, int flags, File* out) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Error::fromErrno("open", path, errno);
  *out = File(fd, path);
  return {};
}

}  // namespace

File::~File() {
  if (native_ != closed) ::close(fdOf(*this));
}

File::File(File&& other) noexcept
    : native_(std::exchange(other.native_, closed)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (native_ != closed) ::close(fdOf(*this));
    native_ = std::exchange(other.native_, closed);
    path_ = std::move(other.path_);
  }
  return *this;
}

Error File::openRead(const std::string& path, File* out) {
  return openPath(path, O_RDONLY, out);
}

Error File::create(const std::string& path, File* out) {
  return openPath(path, O_RDWR | O_CREAT | O_TRUNC, out);
}

Error File::createWriteOnly(const std::string& path, File* out) {
  // Opened for reading as well, a named pipe would have this process as its
  // reader: the open would not wait, and the bytes would stay in the pipe.
  return openPath(path, O_WRONLY | O_CREAT | O_TRUNC, out);
}

Error File::createNew(const std::string& path, File* out) {
  return openPath(path, O_RDWR | O_CREAT | O_EXCL, out);
}

Error File::size(std::int64_t* out) const {
  struct stat st;
  if (::fstat(fdOf(*this), &st) != 0) return Error::fromErrno("stat", path_, errno);
  *out = st.st_size;
  return {};
}

Error File::stat(FileInfo* out) const {
  struct stat st;
  if (::fstat(fdOf(*this), &st) != 0) return Error::fromErrno("stat", path_, errno);
  *out = infoOf(st);
  return {};
}

Error File::read(MutableBytes buf, std::size_t* n) {
  *n = 0;
  ssize_t r;
  do {
    r = ::read(fdOf(*this), buf.data(), buf.size());
  } while (r < 0 && errno == EINTR);
  if (r < 0) return Error::fromErrno("read", path_, errno);
  *n = static_cast<std::size_t>(r);
  if (r == 0 && !buf.empty()) return StreamErrc::eof;
  return {};
}

Error statPath(const std::string& path, FileInfo* out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Error::fromErrno("stat", path, errno);
  *out = infoOf(st);
  return {};
}

Error File::readAt(MutableBytes buf, std::int64_t off, std::size_t* n) {
  std::size_t done = 0;
  while (done < buf.size()) {
    ssize_t r = readAtOnce(fdOf(*this), buf.data() + done, buf.size() - done,
                           static_cast<off_t>(off + static_cast<std::int64_t>(done)));
    if (r < 0) {
      if (errno == EINTR) continue;
      *n = done;
      return Error::fromErrno("read", path_, errno);
    }
    if (r == 0) {
      *n = done;
      return StreamErrc::eof;
    }
    done += static_cast<std::size_t>(r);
  }
  *n = done;
  return {};
}

Error File::write(Bytes buf, std::size_t* n) {
  std::size_t done = 0;
  while (done < buf.size()) {
    ssize_t r = ::write(fdOf(*this), buf.data() + done, buf.size() - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      *n = done;
      return Error::fromErrno("write", path_, errno);
    }
    if (r == 0) {
      // A regular file never accepts nothing; do not spin if one does.
      *n = done;
      return Error::fromErrno("write", path_, EIO);
    }
    done += static_cast<std::size_t>(r);
  }
  *n = done;
  return {};
}

Error File::seek(std::int64_t pos) {
  if (::lseek(fdOf(*this), static_cast<off_t>(pos), SEEK_SET) < 0) {
    return Error::fromErrno("seek", path_, errno);
  }
  return {};
}

Error File::close() {
  const Native native = std::exchange(native_, closed);
  if (native == closed) return Error::fromErrno("close", path_, EBADF);
  // Linux releases the descriptor even when close reports EINTR, so a retry
  // could close someone else's descriptor.
  if (::close(static_cast<int>(native)) != 0 && errno != EINTR) {
    return Error::fromErrno("close", path_, errno);
  }
  return {};
}

}  // namespace quarnel::platform
