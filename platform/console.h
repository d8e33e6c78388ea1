// The process's standard output and standard error as byte streams.
#pragma once

#include <string_view>

namespace quarnel::platform {

// Writes all of text to standard output, or to standard error, in as few
// writes as the system allows. Failures (a closed pipe, a full disk) are
// ignored: output is best effort.
void writeStdout(std::string_view text) noexcept;
void writeStderr(std::string_view text) noexcept;

// A reader that goes away (`quarnel -l x.pak | head -1`) then makes writes
// fail instead of ending the process.
void ignoreBrokenPipe() noexcept;

}  // namespace quarnel::platform
