#include "platform/replace.h"

#include "platform/win32/win32.h"

namespace quarnel::platform {

using base::Error;

Error replaceFile(const std::string& from, const std::string& to) {
  const std::wstring wideFrom = win32::widePath(from);
  const std::wstring wideTo = win32::widePath(to);
  // MoveFileExW refuses to replace a file that is open anywhere, even by
  // handles that allow deletion; ReplaceFileW does not, and it keeps the
  // old file's attributes and security. It needs a file to replace.
  if (::ReplaceFileW(wideTo.c_str(), wideFrom.c_str(), nullptr,
                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    return {};
  }
  // Nothing to replace, or (a documented rarity) the old file already
  // removed and the new one still under its own name: a plain rename
  // finishes the job either way.
  const DWORD code = ::GetLastError();
  if (code != ERROR_FILE_NOT_FOUND && code != ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
    return win32::osError("rename", to, code);
  }
  if (!::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return win32::lastError("rename", to);
  }
  return {};
}

Error removeFile(const std::string& path) {
  if (!::DeleteFileW(win32::widePath(path).c_str())) return win32::lastError("remove", path);
  return {};
}

}  // namespace quarnel::platform
