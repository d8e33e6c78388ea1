/*
 * Converts strings, paths, error codes and file facts between the wide Windows API and the UTF-8,
 * errno-like forms used by the rest of the platform layer. Paths go in through widePath, which
 * builds on widen; failures come out through lastError and osError, which join the system's
 * message to a portable code where there is one. Nothing here keeps state, but lastError depends
 * on the thread's last error, so it must be called before another API call can overwrite it.
 */
#include "platform/win32/win32.h"

#include <cerrno>
#include <system_error>

#include "base/utf16.h"

namespace quarnel::platform::win32 {

using base::Error;
using base::tidyReason;
using base::utf16ToUtf8;
using base::utf8ToUtf16;

namespace {

// Below this many UTF-16 units even a directory path needs no "\\?\".
constexpr std::size_t plainPathLimit = 248;

// Several codes may share one errno value: a missing file and a missing drive are both ENOENT. 0
// means no counterpart and makes osError keep the Windows code.
int errnoOf(DWORD code) noexcept {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    default:
      return 0;
  }
}

std::string reasonOf(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system stores a new buffer's address through the cast pointer, and
  // LocalFree must release it. IGNORE_INSERTS is needed because no arguments are supplied for
  // placeholders such as %1.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason;
  if (n != 0 && text != nullptr) reason = tidyReason(narrow(std::wstring_view(text, n)));
  if (text != nullptr) ::LocalFree(text);
  if (reason.empty()) reason = "system error " + std::to_string(code);
  return reason;
}

}  // namespace

std::wstring widen(std::string_view s) {
  const std::u16string u = utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

std::string narrow(std::wstring_view s) {
  return utf16ToUtf8(std::u16string(s.begin(), s.end()));
}

std::wstring widePath(std::string_view path) {
  std::wstring w = widen(path);
  // 247 units pass unchanged and 248 do not. A path already in the long form must not be prefixed
  // twice.
  if (w.size() < plainPathLimit || w.starts_with(L"\\\\?\\")) return w;
  // The long form turns off the system's own path parsing, so forward slashes and ".." have to be
  // resolved first. This call returns the size with the terminating null, the next one the length
  // without it.
  const DWORD need = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (need == 0) return w;
  std::wstring full(need, L'\0');
  const DWORD got = ::GetFullPathNameW(w.c_str(), need, full.data(), nullptr);
  // A result that no longer fits means the answer grew between the calls, as when the current
  // directory changes; the path is then used as given.
  if (got == 0 || got >= need) return w;
  full.resize(got);
  if (full.starts_with(L"\\\\.\\")) return full;  // a device
  // Both leading backslashes are replaced: \\server\share\f becomes \\?\UNC\server\share\f.
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

Error osError(std::string_view op, std::string_view path, DWORD code) {
  std::string text;
  const std::string reason = reasonOf(code);
  // The 3 is the space after op plus the colon and space before the reason.
  text.reserve(op.size() + path.size() + reason.size() + 3);
  text.append(op).append(" ").append(path).append(": ").append(reason);
  const int e = errnoOf(code);
  const std::error_code ec = e != 0 ? std::error_code(e, std::generic_category())
                                    : std::error_code(static_cast<int>(code), std::system_category());
  return Error(ec, std::move(text));
}

FileInfo infoOf(HANDLE h, const BY_HANDLE_FILE_INFORMATION& bhfi) noexcept {
  FileInfo info;
  info.dev = bhfi.dwVolumeSerialNumber;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4294967301.
  info.ino = (std::uint64_t{bhfi.nFileIndexHigh} << 32) | bhfi.nFileIndexLow;
  info.size = static_cast<std::int64_t>((std::uint64_t{bhfi.nFileSizeHigh} << 32) |
                                        bhfi.nFileSizeLow);
  // The attributes alone would let a pipe or a console pass as regular, so the handle must also be
  // a disk file.
  info.regular = (bhfi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                 ::GetFileType(h) == FILE_TYPE_DISK;
  return info;
}

Error lastError(std::string_view op, std::string_view path) {
  return osError(op, path, ::GetLastError());
}

}  // namespace quarnel::platform::win32
