/*
 * Pushes text out with raw write calls, looping until it is all gone or a call fails.
 */
#include "platform/console.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace quarnel::platform {
namespace {

void writeAll(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    // A signal arrived before any byte went out, so the same text is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void writeStdout(std::string_view text) noexcept { writeAll(STDOUT_FILENO, text); }

void writeStderr(std::string_view text) noexcept { writeAll(STDERR_FILENO, text); }

void ignoreBrokenPipe() noexcept { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace quarnel::platform
