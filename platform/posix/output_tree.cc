#include "platform/output_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dir.h"
#include "platform/posix/stat_info.h"

namespace quarnel::platform {

using base::Error;

namespace {

// Directories are only ever passed to the *at calls, which need no read
// permission on them, only search permission on the way; O_PATH asks for
// nothing more.
#ifdef O_PATH
constexpr int dirFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int dirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

int openAt(int dir, const char* name, int flags) noexcept {
  int fd;
  do {
    fd = ::openat(dir, name, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

enum class Found { regular, other, failed };

// Opens name below dir for reading and writing, made when missing, and
// empties it, when the open finds a regular file; anything else is closed
// again untouched (Found::other), and Found::failed leaves errno set. The
// open never waits, neither for a FIFO's other end nor for a device, and
// never makes a terminal the controlling one.
Found openRegular(int dir, const char* name, int* out) noexcept {
  const int fd = openAt(dir, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY |
                                       O_CLOEXEC);
  // With O_NOFOLLOW only a link gives ELOOP; a socket gives ENXIO.
  if (fd < 0) return errno == ELOOP || errno == ENXIO ? Found::other : Found::failed;
  struct stat st;
  bool failed = ::fstat(fd, &st) != 0;
  if (!failed && !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Found::other;
  }
  // O_NONBLOCK means nothing to a regular file; it goes all the same, so
  // that the file is open as any other.
  failed = failed || (st.st_size > 0 && ::ftruncate(fd, 0) != 0) || ::fcntl(fd, F_SETFL, 0) != 0;
  if (failed) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return Found::failed;
  }
  *out = fd;
  return Found::regular;
}

}  // namespace

void OutputTree::closeHandle(Handle h) noexcept { ::close(h); }

// The root is the user's: made with its ancestors when missing, links
// followed. Something already there that is not a directory lets the open
// fail on its own, as the open of the file would have.
Error OutputTree::openRoot(std::string_view rel) {
  rootHandle_ = openAt(AT_FDCWD, root_.c_str(), dirFlags);
  if (rootHandle_ >= 0) return {};
  if (Error err = mkdirAll(root_, 0755); err && !isExist(err)) return err;
  rootHandle_ = openAt(AT_FDCWD, root_.c_str(), dirFlags);
  if (rootHandle_ >= 0) return {};
  return Error::fromErrno("open", path(rel), errno);
}

Error OutputTree::openLevel(Handle at, std::string_view name, std::string_view upTo,
                             Handle* out) {
  const std::string element(name);
  int fd = openAt(at, element.c_str(), dirFlags | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) {
    // Losing a race with another creator is as good as winning it.
    if (::mkdirat(at, element.c_str(), 0755) != 0 && errno != EEXIST) {
      return Error::fromErrno("mkdir", path(upTo), errno);
    }
    fd = openAt(at, element.c_str(), dirFlags | O_NOFOLLOW);
  }
  if (fd < 0) return Error::fromErrno("mkdir", path(upTo), errno);
  *out = fd;
  return {};
}

Error OutputTree::createNewIn(Handle dir, std::string_view leaf, std::string_view rel, File* out) {
  const std::string name(leaf);
  const int fd = openAt(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Error::fromErrno("open", path(rel), errno);
  *out = File(fd, path(rel));
  return {};
}

Error OutputTree::statIn(Handle dir, std::string_view leaf, std::string_view rel, FileInfo* out) {
  struct stat st;
  if (::fstatat(dir, std::string(leaf).c_str(), &st, 0) != 0) {
    return Error::fromErrno("stat", path(rel), errno);
  }
  *out = infoOf(st);
  return {};
}

// Only what the open itself finds to be a regular file is written to: a
// FIFO, socket or device there could hold the run or swallow the member,
// and a link could lead out of the tree. Anything else is removed and a new
// file made in its place. The look before the open spares what stands there
// from being opened at all; something swapped in after it is at most
// opened, without waiting, and closed untouched.
Error OutputTree::createIn(Handle dir, std::string_view leaf, std::string_view rel, File* out) {
  const std::string name(leaf);
  struct stat st;
  const bool special = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  if (!special) {
    int fd = -1;
    const Found found = openRegular(dir, name.c_str(), &fd);
    if (found == Found::failed) return Error::fromErrno("open", path(rel), errno);
    if (found == Found::regular) {
      *out = File(fd, path(rel));
      return {};
    }
  }
  // Gone already is as good as removed.
  if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
    return Error::fromErrno("unlink", path(rel), errno);
  }
  const int fd = openAt(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Error::fromErrno("open", path(rel), errno);
  *out = File(fd, path(rel));
  return {};
}

}  // namespace quarnel::platform
