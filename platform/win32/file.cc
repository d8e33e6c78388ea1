#include "platform/file.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/win32/win32.h"

namespace quarnel::platform {

using base::Bytes;
using base::Error;
using base::MutableBytes;
using base::StreamErrc;

namespace {

using win32::handleOf;
using win32::infoOf;
using win32::lastError;

// What ReadFile and WriteFile move in one call: a DWORD's worth, kept well
// below it.
constexpr std::size_t ioLimit = 1u << 30;

// Other processes may read, write, rename and delete a file while it is
// open here, as they may on POSIX hosts.
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Error openPath(const std::string& path, DWORD access, DWORD disposition, File* out) {
  const HANDLE h = ::CreateFileW(win32::widePath(path).c_str(), access, shareAll, nullptr,
                                 disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError("open", path);
  *out = File(win32::nativeOf(h), path);
  return {};
}

// Not CREATE_ALWAYS: that replaces the file's attributes, and refuses a
// hidden or system file outright. An existing file is emptied instead,
// keeping its identity, as O_TRUNC does; a pipe or a device has no end to
// move and is left as it is.
Error createEmpty(const std::string& path, DWORD access, File* out) {
  if (Error err = openPath(path, access, OPEN_ALWAYS, out)) return err;
  const HANDLE h = handleOf(*out);
  if (::GetFileType(h) != FILE_TYPE_DISK || ::SetEndOfFile(h)) return {};
  Error err = lastError("open", path);
  *out = File();
  return err;
}

// Whether path names a named pipe, \\.\pipe\name with either separator and
// in any case.
bool isNamedPipe(std::string_view path) {
  constexpr std::string_view prefix = "\\\\.\\pipe\\";
  if (path.size() <= prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = path[i] == '/' ? '\\' : path[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

File::~File() {
  if (native_ != closed) ::CloseHandle(handleOf(*this));
}

File::File(File&& other) noexcept
    : native_(std::exchange(other.native_, closed)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (native_ != closed) ::CloseHandle(handleOf(*this));
    native_ = std::exchange(other.native_, closed);
    path_ = std::move(other.path_);
  }
  return *this;
}

Error File::openRead(const std::string& path, File* out) {
  return openPath(path, GENERIC_READ, OPEN_EXISTING, out);
}

Error File::create(const std::string& path, File* out) {
  return createEmpty(path, GENERIC_READ | GENERIC_WRITE, out);
}

Error File::createWriteOnly(const std::string& path, File* out) {
  // A named pipe whose server only reads refuses a client that asks to
  // read as well.
  return createEmpty(path, GENERIC_WRITE, out);
}

Error File::createNew(const std::string& path, File* out) {
  return openPath(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, out);
}

Error File::size(std::int64_t* out) const {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handleOf(*this), &size)) return lastError("stat", path_);
  *out = size.QuadPart;
  return {};
}

Error File::stat(FileInfo* out) const {
  BY_HANDLE_FILE_INFORMATION bhfi;
  if (!::GetFileInformationByHandle(handleOf(*this), &bhfi)) return lastError("stat", path_);
  *out = infoOf(handleOf(*this), bhfi);
  return {};
}

Error File::read(MutableBytes buf, std::size_t* n) {
  *n = 0;
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min(buf.size(), ioLimit));
  if (!::ReadFile(handleOf(*this), buf.data(), want, &got, nullptr)) {
    // A pipe whose writer has gone is at its end.
    if (::GetLastError() == ERROR_BROKEN_PIPE) return buf.empty() ? Error() : StreamErrc::eof;
    return lastError("read", path_);
  }
  *n = got;
  if (got == 0 && !buf.empty()) return StreamErrc::eof;
  return {};
}

Error File::readAt(MutableBytes buf, std::int64_t off, std::size_t* n) {
  // A positioned read on a handle opened for synchronous use moves the
  // file pointer as well; it is put back, so that readAt leaves the
  // sequential position alone as pread does.
  LARGE_INTEGER pos{};
  const LARGE_INTEGER zero{};
  if (!::SetFilePointerEx(handleOf(*this), zero, &pos, FILE_CURRENT)) {
    *n = 0;
    return lastError("read", path_);
  }
  std::size_t done = 0;
  Error err;
  while (done < buf.size()) {
    const std::uint64_t at = static_cast<std::uint64_t>(off) + done;
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(at);
    ov.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min(buf.size() - done, ioLimit));
    if (!::ReadFile(handleOf(*this), buf.data() + done, want, &got, &ov)) {
      err = ::GetLastError() == ERROR_HANDLE_EOF ? Error(StreamErrc::eof)
                                                 : lastError("read", path_);
      break;
    }
    if (got == 0) {
      err = StreamErrc::eof;
      break;
    }
    done += got;
  }
  *n = done;
  if (!::SetFilePointerEx(handleOf(*this), pos, nullptr, FILE_BEGIN) && !err) {
    return lastError("read", path_);
  }
  return err;
}

Error File::write(Bytes buf, std::size_t* n) {
  std::size_t done = 0;
  while (done < buf.size()) {
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(std::min(buf.size() - done, ioLimit));
    if (!::WriteFile(handleOf(*this), buf.data() + done, want, &put, nullptr)) {
      *n = done;
      return lastError("write", path_);
    }
    if (put == 0) {
      // A file never accepts nothing; do not spin if one does.
      *n = done;
      return win32::osError("write", path_, ERROR_WRITE_FAULT);
    }
    done += put;
  }
  *n = done;
  return {};
}

Error File::seek(std::int64_t pos) {
  LARGE_INTEGER to;
  to.QuadPart = pos;
  if (!::SetFilePointerEx(handleOf(*this), to, nullptr, FILE_BEGIN)) {
    return lastError("seek", path_);
  }
  return {};
}

Error File::close() {
  const Native native = std::exchange(native_, closed);
  if (native == closed) return win32::osError("close", path_, ERROR_INVALID_HANDLE);
  if (!::CloseHandle(reinterpret_cast<HANDLE>(native))) return lastError("close", path_);
  return {};
}

Error statPath(const std::string& path, FileInfo* out) {
  // Opening a named pipe connects to its server, which would take this
  // look for the client it waits for, and might have no instance left for
  // the real one. A pipe is no file on a volume: it has no identity.
  if (isNamedPipe(path)) {
    *out = FileInfo{};
    return {};
  }
  // No access asked for: the file's attributes come with any handle, and
  // a file opened elsewhere without sharing can still be examined.
  // FILE_FLAG_BACKUP_SEMANTICS lets the handle name a directory.
  const HANDLE h = ::CreateFileW(win32::widePath(path).c_str(), 0, shareAll, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError("stat", path);
  BY_HANDLE_FILE_INFORMATION bhfi;
  const bool ok = ::GetFileInformationByHandle(h, &bhfi);
  Error err = ok ? Error() : lastError("stat", path);
  if (ok) *out = infoOf(h, bhfi);
  ::CloseHandle(h);
  return err;
}

}  // namespace quarnel::platform
