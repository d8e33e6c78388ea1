#include "platform/file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/testing/scratch_dir.h"

namespace quarnel::platform {
namespace {

using base::Bytes;
using base::Error;
using base::MutableBytes;
using base::StreamErrc;
using testing::ScratchDir;

// Opened for reading as well, the writer of a named pipe is its own reader:
// its open does not wait, and what it writes before a reader comes is lost
// when it closes. The payload is larger than a pipe's buffer, so that the
// reader must drain it while the writer writes.
TEST(FilePosixTest, WriteOnlyOutputWaitsForTheReaderOfANamedPipe) {
  ScratchDir d;
  const std::string p = d.at("fifo");
  ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0);
  std::string data(1 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4099);
  std::atomic<bool> opened = false;
  Error writeErr;
  std::thread writer([&] {
    File f;
    writeErr = File::createWriteOnly(p, &f);
    opened = true;
    if (writeErr) return;
    std::size_t n = 0;
    writeErr = f.write(Bytes(reinterpret_cast<const unsigned char*>(data.data()), data.size()), &n);
    if (Error err = f.close(); !writeErr) writeErr = err;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(opened) << "the open waits for a reader";

  File reader;
  Error err = File::openRead(p, &reader);
  std::string got;
  while (err.ok()) {
    unsigned char buf[65536];
    std::size_t n = 0;
    err = reader.read(MutableBytes(buf), &n);
    got.append(reinterpret_cast<char*>(buf), n);
  }
  writer.join();
  EXPECT_EQ(err, StreamErrc::eof) << err.message();
  EXPECT_TRUE(writeErr.ok()) << writeErr.message();
  EXPECT_TRUE(got == data) << got.size() << " bytes of " << data.size();
}

}  // namespace
}  // namespace quarnel::platform
