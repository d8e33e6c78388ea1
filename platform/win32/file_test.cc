#include "platform/file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace quarnel::platform {
namespace {

using base::Bytes;
using base::Error;

// A server's end of a named pipe that only reads, with one instance, as a
// program that takes an output through a pipe makes it. Such a pipe refuses
// a client that asks to read as well, has no end of file to set, and takes
// whoever opens it first, a mere look included, for its one client.
TEST(Win32FileTest, WriteOnlyOutputIntoANamedPipeThatOnlyReads) {
  const std::string name = "\\\\.\\pipe\\quarnel-test-" + std::to_string(::GetCurrentProcessId());
  const std::wstring wide(name.begin(), name.end());
  const HANDLE server = ::CreateNamedPipeW(wide.c_str(), PIPE_ACCESS_INBOUND,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 1 << 16, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  std::string data(1 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4099);
  std::string got;
  std::thread reader([&] {
    if (!::ConnectNamedPipe(server, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) return;
    char buf[65536];
    DWORD n = 0;
    while (::ReadFile(server, buf, sizeof buf, &n, nullptr)) got.append(buf, n);
  });

  // Nothing here may return early: the reader must be joined.
  FileInfo info;
  const Error statErr = statPath(name, &info);
  EXPECT_TRUE(statErr.ok()) << statErr.message();
  EXPECT_FALSE(info.regular);
  File f;
  Error err = File::create(name, &f);
  EXPECT_FALSE(err.ok()) << "a client that would read is refused";
  err = File::createWriteOnly(name, &f);
  EXPECT_TRUE(err.ok()) << err.message();
  if (err.ok()) {
    std::size_t n = 0;
    err = f.write(Bytes(reinterpret_cast<const unsigned char*>(data.data()), data.size()), &n);
    EXPECT_TRUE(err.ok()) << err.message();
    EXPECT_TRUE(f.close().ok());
  } else {
    // Lets the reader go: a client that connects and leaves at once.
    ::CloseHandle(::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  }
  reader.join();
  ::CloseHandle(server);
  EXPECT_TRUE(got == (err.ok() ? data : std::string())) << got.size() << " bytes";
}

}  // namespace
}  // namespace quarnel::platform
