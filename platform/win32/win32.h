// What the Windows side of the platform layer shares: UTF-16 at the
// system's boundary and UTF-8 everywhere else, long paths, and errors.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file.h"

namespace quarnel::platform::win32 {

std::wstring widen(std::string_view s);
std::string narrow(std::wstring_view s);

// path for the wide API. One too long for the plain form (a directory may
// hold no more than 247 characters) is made absolute by the system's
// lexical rules and given the "\\?\" form, which has no such limit.
std::wstring widePath(std::string_view path);

// An OS failure "op path: reason", reason being the system's text for code
// by tidyReason. Codes with a counterpart in <cerrno> get it as their
// identity, in the generic category, so that callers on every host compare
// alike (isExist, for one); the rest keep code in the system category.
base::Error osError(std::string_view op, std::string_view path, DWORD code);

// The HANDLE a File holds, and a HANDLE as a File holds it.
inline HANDLE handleOf(const File& f) noexcept { return reinterpret_cast<HANDLE>(f.native()); }
inline File::Native nativeOf(HANDLE h) noexcept { return reinterpret_cast<File::Native>(h); }

// What the system tells about the open file h.
FileInfo infoOf(HANDLE h, const BY_HANDLE_FILE_INFORMATION& bhfi) noexcept;

// osError for GetLastError().
base::Error lastError(std::string_view op, std::string_view path);

}  // namespace quarnel::platform::win32
