/*
 * Gives a directory walk its POSIX footing: reading one directory into names with type bits, and
 * finding the type of the path the walk starts from. readListing takes each type from the listing
 * itself where it can and examines the entry with lstat where it can't, both ways leading to the
 * same bits. Links found in a listing are reported as links; only rootType can be asked to follow
 * one. Entries come out in the order readdir yields them, which is not sorted.
 */
#include "platform/walk_host.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "platform/walk.h"

namespace quarnel::platform::host {

using base::Error;

namespace {

// Has to agree with typeFromDirent, or an entry's type would depend on whether the file system
// fills in d_type. A regular file is 0, having no type bit, and a character device carries
// typeDevice as well as its own bit.
std::uint32_t typeFromMode(mode_t mode) noexcept {
  if (S_ISREG(mode)) return 0;
  if (S_ISDIR(mode)) return typeDir;
  if (S_ISLNK(mode)) return typeSymlink;
  if (S_ISFIFO(mode)) return typeNamedPipe;
  if (S_ISSOCK(mode)) return typeSocket;
  if (S_ISBLK(mode)) return typeDevice;
  if (S_ISCHR(mode)) return typeDevice | typeCharDevice;
  return typeIrregular;
}

// The type the listing reports; false when it does not say and the entry
// has to be examined on its own.
bool typeFromDirent(unsigned char dtype, std::uint32_t* type) noexcept {
  switch (dtype) {
    case DT_REG: *type = 0; return true;
    case DT_DIR: *type = typeDir; return true;
    case DT_LNK: *type = typeSymlink; return true;
    case DT_FIFO: *type = typeNamedPipe; return true;
    case DT_SOCK: *type = typeSocket; return true;
    case DT_BLK: *type = typeDevice; return true;
    case DT_CHR: *type = typeDevice | typeCharDevice; return true;
    // Some file systems do not fill in d_type, so this is an ordinary answer, and *type is left as
    // it was.
    case DT_UNKNOWN: return false;
    default: *type = typeIrregular; return true;
  }
}

// Closes the listing on every way out of readListing, error returns included. The pointer must not
// be null, which readListing checks before making one.
class DirCloser {
 public:
  explicit DirCloser(DIR* d) noexcept : d_(d) {}
  ~DirCloser() { ::closedir(d_); }
  DirCloser(const DirCloser&) = delete;
  DirCloser& operator=(const DirCloser&) = delete;

 private:
  DIR* d_;
};

}  // namespace

// A clean directory path and a single element make a clean path by plain
// concatenation.
std::string childPath(const std::string& dir, std::string_view name) {
  // In "." the child x is just "x", not "./x". "/" already ends in a separator, so it gives "/x",
  // while "a" gives "a/x".
  if (dir == ".") return std::string(name);
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir);
  if (dir != "/") out.push_back('/');
  out.append(name);
  return out;
}

// path is opened and named in failures, while dir is what entry names are joined to; both must
// mean the same directory, or lstat would examine the wrong entry. Entries are appended to out,
// and those read before a failure stay there.
Error readListing(const std::string& path, const std::string& dir,
                  std::vector<Listed>* out) {
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return Error::fromErrno("open", path, errno);
  DirCloser closer(d);
  for (;;) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end.
    // Without this reset, an ENOENT left by the lstat of the previous round would turn a normal
    // end into an error.
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) {
      if (errno != 0) return Error::fromErrno("readdir", path, errno);
      break;
    }
    const char* name = e->d_name;
    // Leaves out only "." and ".."; names such as ".a", "..a" and "..." are kept.
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    std::uint32_t type = 0;
    if (!typeFromDirent(e->d_type, &type)) {
      struct stat st;
      if (::lstat(childPath(dir, name).c_str(), &st) != 0) {
        // Gone since the listing was read: as if it had never been listed.
        if (errno == ENOENT) continue;
        return Error::fromErrno("lstat", childPath(dir, name), errno);
      }
      type = typeFromMode(st.st_mode);
    }
    out->push_back({name, type});
  }
  return {};
}

// For a link to a directory this gives typeDir with follow and typeSymlink without. A dangling
// link fails only when followed, and *type is set only on success.
Error rootType(const std::string& root, bool follow, std::uint32_t* type) {
  struct stat st;
  if ((follow ? ::stat(root.c_str(), &st) : ::lstat(root.c_str(), &st)) != 0) {
    return Error::fromErrno(follow ? "stat" : "lstat", root, errno);
  }
  *type = typeFromMode(st.st_mode);
  return {};
}

}  // namespace quarnel::platform::host
