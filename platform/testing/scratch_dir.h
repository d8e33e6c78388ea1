// A fresh directory for tests that touch the host's file system, named
// after the running test with a random suffix, so that two runs of the
// tests at once (two builds, say) never share one, and removed when it
// ends. Paths go in and out as the platform layer takes them: UTF-8 with
// the host's separator.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "base/path.h"

namespace quarnel::platform::testing {

// The UTF-8 form of a std::filesystem path, and back.
inline std::string utf8Path(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return {s.begin(), s.end()};
}
inline std::filesystem::path fsPath(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

class ScratchDir {
 public:
  ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string stem = std::string(info->test_suite_name()) + "." + info->name() + ".";
    std::random_device random;
    // create_directory makes the directory only when nothing is there yet.
    do {
      root_ = std::filesystem::path(::testing::TempDir()) / (stem + std::to_string(random()));
    } while (!std::filesystem::create_directory(root_));
  }
  ~ScratchDir() { removeTree(root_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The directory itself, or rel ("/"-separated) under it, in clean form.
  std::string at(std::string_view rel = {}) const {
    std::string r(rel);
    for (char& c : r) {
      if (c == '/') c = base::pathSeparator();
    }
    return base::joinPath(utf8Path(root_), r);
  }
  // A file at rel holding data, its missing parents created.
  void file(std::string_view rel, std::string_view data = "x") const {
    const std::filesystem::path p = fsPath(at(rel));
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
  }
  void dir(std::string_view rel) const { std::filesystem::create_directories(fsPath(at(rel))); }
  // What the file at rel holds, or "(unreadable)".
  std::string contents(std::string_view rel) const {
    std::ifstream in(fsPath(at(rel)), std::ios::binary | std::ios::ate);
    std::string s(in ? static_cast<std::size_t>(in.tellg()) : 0, '\0');
    if (!in.seekg(0).read(s.data(), static_cast<std::streamsize>(s.size()))) return "(unreadable)";
    return s;
  }

 private:
#ifdef _WIN32
  // The C runtime under std::filesystem stops at 260 characters, and tests
  // make deeper trees; the "\\?\" form of an absolute path has no limit.
  static void removeTree(const std::filesystem::path& p) {
    removeLong(L"\\\\?\\" + std::filesystem::absolute(p).wstring());
  }
  static void removeLong(const std::wstring& p) {
    WIN32_FIND_DATAW fd;
    const HANDLE h = ::FindFirstFileW((p + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring child = p + L"\\" + name;
        ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
          removeLong(child);
        } else if (!::DeleteFileW(child.c_str())) {
          ::RemoveDirectoryW(child.c_str());
        }
      } while (::FindNextFileW(h, &fd));
      ::FindClose(h);
    }
    ::RemoveDirectoryW(p.c_str());
  }
#else
  static void removeTree(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::remove_all(p, ec);
  }
#endif

  std::filesystem::path root_;
};

}  // namespace quarnel::platform::testing
