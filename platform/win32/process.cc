#include "platform/process.h"

#include <windows.h>  // before shellapi.h, which needs its types

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>

#include "platform/win32/win32.h"

namespace quarnel::platform {
namespace {

// A console shows UTF-16; bytes written to it would be read in its code
// page. Everything else (a pipe, a file) gets the bytes themselves, the
// same as on every other host.
void writeAll(DWORD which, std::string_view text) noexcept {
  const HANDLE h = ::GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (::GetConsoleMode(h, &mode)) {
    try {
      const std::wstring wide = win32::widen(text);
      DWORD put = 0;
      ::WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &put, nullptr);
    } catch (...) {
      // Out of memory: output is best effort.
    }
    return;
  }
  while (!text.empty()) {
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    // A reader that went away (ERROR_NO_DATA, ERROR_BROKEN_PIPE) ends the
    // output, as EPIPE does elsewhere.
    if (!::WriteFile(h, text.data(), want, &put, nullptr) || put == 0) return;
    text.remove_prefix(put);
  }
}

}  // namespace

// Output goes through WriteFile, past the C runtime; the runtime's streams
// are made binary for anything that still writes through them. Windows has
// no signal for a closed pipe: the write just fails.
void prepareStreams() noexcept {
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

std::vector<std::string> commandLine(int argc, char** argv) {
  int n = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  std::vector<std::string> words;
  if (wide == nullptr) {
    for (int i = 0; i < argc && argv[i] != nullptr; ++i) words.emplace_back(argv[i]);
    return words;
  }
  for (int i = 0; i < n; ++i) words.push_back(win32::narrow(wide[i]));
  ::LocalFree(wide);
  return words;
}

void writeStdout(std::string_view text) noexcept { writeAll(STD_OUTPUT_HANDLE, text); }

void writeStderr(std::string_view text) noexcept { writeAll(STD_ERROR_HANDLE, text); }

}  // namespace quarnel::platform
