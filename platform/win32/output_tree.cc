#include "platform/output_tree.h"

#include <windows.h>
#include <winternl.h>

#include <cerrno>

#include "platform/dir.h"
#include "platform/win32/win32.h"

namespace quarnel::platform {

using base::Error;

namespace {

constexpr ULONG shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr NTSTATUS statusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BAL);
constexpr ACCESS_MASK dirAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

HANDLE handleOf(void* h) noexcept { return static_cast<HANDLE>(h); }

enum class Links { asThemselves, followed };

// Windows has no openat. The native call takes a directory handle and a
// name below it, which is the same thing: nothing above that directory is
// looked up again.
NTSTATUS openBelow(void* dir, std::string_view name, ACCESS_MASK access, ULONG disposition,
                   ULONG options, Links links, HANDLE* out) {
  const std::wstring wide = win32::widen(name);
  UNICODE_STRING us;
  us.Buffer = const_cast<wchar_t*>(wide.c_str());
  us.Length = us.MaximumLength = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES oa;
  InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, handleOf(dir), nullptr);
  IO_STATUS_BLOCK io{};
  if (links == Links::asThemselves) options |= FILE_OPEN_REPARSE_POINT;
  return ::NtCreateFile(out, access | SYNCHRONIZE, &oa, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                        shareAll, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT,
                        nullptr, 0);
}

Error ntError(std::string_view op, std::string_view path, NTSTATUS status) {
  return win32::osError(op, path, ::RtlNtStatusToDosError(status));
}

// What a handle opened as itself is: a link of the kinds that name another
// place (symbolic links, junctions), some other reparse point (a cloud
// placeholder, say, which is an ordinary file or folder to its readers), or
// neither. A Unix socket's file counts as a link: like one, it is replaced,
// never written to. (FIFOs and devices have no place in a Windows folder.)
enum class Kind { link, otherReparsePoint, plain };

Kind kindOf(HANDLE h) noexcept {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info) ||
      !(info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return Kind::plain;
  }
  const bool link = IsReparseTagNameSurrogate(info.ReparseTag) ||
                    info.ReparseTag == IO_REPARSE_TAG_AF_UNIX;
  return link ? Kind::link : Kind::otherReparsePoint;
}

}  // namespace

void OutputTree::closeHandle(Handle h) noexcept { ::CloseHandle(handleOf(h)); }

// The root is the user's: made with its ancestors when missing, links
// followed. Something there that is not a directory fails as mkdirAll
// reports it.
Error OutputTree::openRoot(std::string_view rel) {
  const auto open = [this]() -> DWORD {
    const HANDLE h = ::CreateFileW(win32::widePath(root_).c_str(), dirAccess | SYNCHRONIZE,
                                   shareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return ::GetLastError();
    BY_HANDLE_FILE_INFORMATION bhfi;
    if (!::GetFileInformationByHandle(h, &bhfi) ||
        !(bhfi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      ::CloseHandle(h);
      return ERROR_DIRECTORY;
    }
    rootHandle_ = h;
    return ERROR_SUCCESS;
  };
  if (open() == ERROR_SUCCESS) return {};
  if (Error err = mkdirAll(root_); err && !isExist(err)) return err;
  const DWORD code = open();
  if (code == ERROR_SUCCESS) return {};
  return win32::osError("open", path(rel), code);
}

Error OutputTree::openLevel(Handle at, std::string_view name, std::string_view upTo,
                             Handle* out) {
  const std::string where = path(upTo);
  HANDLE h = nullptr;
  NTSTATUS status = openBelow(at, name, dirAccess, FILE_OPEN_IF, FILE_DIRECTORY_FILE,
                              Links::asThemselves, &h);
  if (!NT_SUCCESS(status)) return ntError("mkdir", where, status);
  const Kind kind = kindOf(h);
  if (kind == Kind::link) {
    ::CloseHandle(h);
    return Error::fromErrno("mkdir", where, ENOTDIR);
  }
  if (kind == Kind::otherReparsePoint) {
    ::CloseHandle(h);
    status = openBelow(at, name, dirAccess, FILE_OPEN, FILE_DIRECTORY_FILE, Links::followed, &h);
    if (!NT_SUCCESS(status)) return ntError("mkdir", where, status);
  }
  *out = h;
  return {};
}

Error OutputTree::createNewIn(Handle dir, std::string_view leaf, std::string_view rel, File* out) {
  HANDLE h = nullptr;
  const NTSTATUS status = openBelow(dir, leaf, GENERIC_READ | GENERIC_WRITE, FILE_CREATE,
                                    FILE_NON_DIRECTORY_FILE, Links::asThemselves, &h);
  if (!NT_SUCCESS(status)) return ntError("open", path(rel), status);
  *out = File(win32::nativeOf(h), path(rel));
  return {};
}

Error OutputTree::statIn(Handle dir, std::string_view leaf, std::string_view rel, FileInfo* out) {
  HANDLE h = nullptr;
  const NTSTATUS status = openBelow(dir, leaf, FILE_READ_ATTRIBUTES, FILE_OPEN, 0,
                                    Links::followed, &h);
  if (!NT_SUCCESS(status)) return ntError("stat", path(rel), status);
  BY_HANDLE_FILE_INFORMATION bhfi;
  const bool ok = ::GetFileInformationByHandle(h, &bhfi);
  Error err = ok ? Error() : win32::lastError("stat", path(rel));
  if (ok) *out = win32::infoOf(h, bhfi);
  ::CloseHandle(h);
  return err;
}

Error OutputTree::createIn(Handle dir, std::string_view leaf, std::string_view rel, File* out) {
  const std::string where = path(rel);
  HANDLE h = nullptr;
  NTSTATUS status = openBelow(dir, leaf, GENERIC_READ | GENERIC_WRITE, FILE_OPEN_IF,
                              FILE_NON_DIRECTORY_FILE, Links::asThemselves, &h);
  if (NT_SUCCESS(status) && kindOf(h) != Kind::link) {
    // An existing file is emptied in place, keeping its identity and its
    // attributes.
    if (!::SetEndOfFile(h)) {
      Error err = win32::lastError("open", where);
      ::CloseHandle(h);
      return err;
    }
    *out = File(win32::nativeOf(h), where);
    return {};
  }
  if (NT_SUCCESS(status)) ::CloseHandle(h);
  if (!NT_SUCCESS(status) && status != statusFileIsADirectory) {
    return ntError("open", where, status);
  }
  // A link to a file, or maybe one to a folder: removed through a handle on
  // the link itself, so its target is never touched, and the file made in
  // its place.
  status = openBelow(dir, leaf, DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN, 0,
                     Links::asThemselves, &h);
  if (!NT_SUCCESS(status)) return ntError("open", where, status);
  if (kindOf(h) != Kind::link) {
    ::CloseHandle(h);
    return ntError("open", where, statusFileIsADirectory);
  }
  FILE_DISPOSITION_INFO gone{TRUE};
  const bool removed = ::SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
  Error err = removed ? Error() : win32::lastError("unlink", where);
  ::CloseHandle(h);
  if (err) return err;
  status = openBelow(dir, leaf, GENERIC_READ | GENERIC_WRITE, FILE_CREATE,
                     FILE_NON_DIRECTORY_FILE, Links::asThemselves, &h);
  if (!NT_SUCCESS(status)) return ntError("open", where, status);
  *out = File(win32::nativeOf(h), where);
  return {};
}

}  // namespace quarnel::platform
