/*
 * Sends whole strings to the standard output and error descriptors with write itself, no stdio
 * buffer between, and copies argv into strings. prepareStreams has to run before the first write:
 * until then, writing to a pipe whose reader has gone raises SIGPIPE, which by default ends the
 * process.
 */
#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace quarnel::platform {
namespace {

void writeAll(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    // An interrupted write took nothing and is tried again; a short one goes round with what is
    // left. With SIGPIPE ignored, a closed pipe arrives as EPIPE and ends the loop below.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void prepareStreams() noexcept { ::signal(SIGPIPE, SIG_IGN); }

std::vector<std::string> commandLine(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) words.emplace_back(argv[i]);
  return words;
}

void writeStdout(std::string_view text) noexcept { writeAll(STDOUT_FILENO, text); }

void writeStderr(std::string_view text) noexcept { writeAll(STDERR_FILENO, text); }

}  // namespace quarnel::platform
