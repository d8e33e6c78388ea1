#include "platform/walk_host.h"

#include <vector>

#include "base/path.h"
#include "platform/walk.h"
#include "platform/win32/win32.h"

namespace quarnel::platform::host {

using base::Error;
using base::cleanPath;
using base::isPathSeparator;
using base::volumeNameLength;

namespace {

using win32::lastError;

// Symbolic links and junctions are links. Any other reparse point is some
// driver's business (cloud placeholders, sockets, app links) and irregular,
// except deduplication, which is an ordinary file to everyone reading it.
std::uint32_t typeOf(DWORD attrs, DWORD reparseTag) noexcept {
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
    if (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT) {
      return typeSymlink;
    }
    if (reparseTag != IO_REPARSE_TAG_DEDUP) return typeIrregular;
  }
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return typeDir;
  if (attrs & FILE_ATTRIBUTE_DEVICE) return typeDevice;
  return 0;
}

class FindCloser {
 public:
  explicit FindCloser(HANDLE h) noexcept : h_(h) {}
  ~FindCloser() { ::FindClose(h_); }
  FindCloser(const FindCloser&) = delete;
  FindCloser& operator=(const FindCloser&) = delete;

 private:
  HANDLE h_;
};

}  // namespace

// A clean directory path and a single element make a clean path with at
// most one separator between them.
std::string childPath(const std::string& dir, std::string_view name) {
  const std::size_t volLen = volumeNameLength(dir);
  if (dir.compare(volLen, std::string::npos, ".") == 0) {
    return dir.substr(0, volLen).append(name);  // "." or "C:."
  }
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir);
  if (!isPathSeparator(dir.back())) out.push_back('\\');
  out.append(name);
  return out;
}

// Names come as UTF-16 and are handed on as UTF-8, so the walk sorts them
// into the order the same names have on POSIX hosts.
Error readListing(const std::string& path, const std::string& dir,
                  std::vector<Listed>* out) {
  const std::wstring pattern = win32::widePath(childPath(dir, "*"));
  WIN32_FIND_DATAW fd;
  const HANDLE h = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd,
                                      FindExSearchNameMatch, nullptr,
                                      FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    // A volume's root has no "." entry, so an empty one lists nothing.
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return {};
    return lastError("open", path);
  }
  FindCloser closer(h);
  do {
    const wchar_t* name = fd.cFileName;
    if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
    out->push_back({win32::narrow(name), typeOf(fd.dwFileAttributes, fd.dwReserved0)});
  } while (::FindNextFileW(h, &fd));
  if (::GetLastError() != ERROR_NO_MORE_FILES) return lastError("readdir", path);
  return {};
}

Error rootType(const std::string& root, bool follow, std::uint32_t* type) {
  const char* op = follow ? "stat" : "lstat";
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  // Windows reads "." and ".." in a path by lexical rules anyway; the clean
  // form only spares the system (and wine) the work.
  const HANDLE h = ::CreateFileW(win32::widePath(cleanPath(root)).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError(op, root);
  FILE_ATTRIBUTE_TAG_INFO info{};
  const DWORD kind = ::GetFileType(h);
  const bool ok = ::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info);
  Error err = ok ? Error() : lastError(op, root);
  ::CloseHandle(h);
  if (err) return err;
  if (kind == FILE_TYPE_CHAR) {
    *type = typeDevice | typeCharDevice;
  } else if (kind == FILE_TYPE_PIPE) {
    *type = typeNamedPipe;
  } else {
    *type = typeOf(info.FileAttributes, info.ReparseTag);
  }
  return {};
}

}  // namespace quarnel::platform::host
