// The process: its command-line words, and standard output and standard
// error as byte streams.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarnel::platform {

// Readies the standard streams before anything is written: bytes pass
// unchanged (no line ends translated), and a reader that goes away
// (`quarnel -l x.pak | head -1`) makes writes fail instead of ending the
// process.
void prepareStreams() noexcept;

// The command-line words in UTF-8, the program's name as typed first. On
// POSIX hosts argv as it is; on Windows the system's UTF-16 command line
// split by the C runtime's rules, argc and argv being read only where that
// is unavailable.
std::vector<std::string> commandLine(int argc, char** argv);

// Writes all of text to standard output, or to standard error, in as few
// writes as the system allows. Failures (a closed pipe, a full disk) are
// ignored: output is best effort.
void writeStdout(std::string_view text) noexcept;
void writeStderr(std::string_view text) noexcept;

}  // namespace quarnel::platform
