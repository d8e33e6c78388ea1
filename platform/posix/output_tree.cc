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

Error OutputTree::createIn(Handle dir, std::string_view leaf, std::string_view rel, File* out) {
  const std::string name(leaf);
  int fd = openAt(dir, name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  // With O_NOFOLLOW, only a link in the file's place gives ELOOP.
  if (fd < 0 && errno == ELOOP) {
    if (::unlinkat(dir, name.c_str(), 0) != 0) {
      return Error::fromErrno("unlink", path(rel), errno);
    }
    fd = openAt(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return Error::fromErrno("open", path(rel), errno);
  *out = File(fd, path(rel));
  return {};
}

}  // namespace quarnel::platform
