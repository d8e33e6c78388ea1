// Checks of OS failures that hold on every host. The form "op path:
// reason" and the identity are the same everywhere; the reason's words are
// the system's own, so they are compared exactly only where the system is
// known (POSIX hosts, whose texts strerror gives).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"

namespace quarnel::platform::testing {

inline ::testing::AssertionResult isOsError(const base::Error& err, std::string_view op,
                                            std::string_view path, std::errc e) {
  const std::string prefix = std::string(op) + " " + std::string(path) + ": ";
  const std::string m = err.ok() ? "(success)" : err.message();
  if (!(err.code() == e)) {
    return ::testing::AssertionFailure()
           << m << ": not " << std::make_error_code(e).message();
  }
#ifdef _WIN32
  const std::string reason = m.starts_with(prefix) ? m.substr(prefix.size()) : "";
  if (reason.empty() || reason.find_first_of("\r\n") != std::string::npos ||
      reason.back() == '.') {
    return ::testing::AssertionFailure() << m << ": not \"" << prefix << "<reason>\"";
  }
#else
  const std::string want = base::Error::fromErrno(op, path, static_cast<int>(e)).message();
  if (m != want) return ::testing::AssertionFailure() << m << ": not " << want;
#endif
  return ::testing::AssertionSuccess();
}

}  // namespace quarnel::platform::testing
