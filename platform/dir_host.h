// The host's part of mkdirAll. Internal to the platform library; dir.cc
// builds the rest from these.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/error.h"

namespace quarnel::platform::host {

// What is at path, links followed as the system follows them when it
// walks a path: a link to a directory is a directory.
enum class Found { nothing, directory, other };
Found lookUp(const std::string& path);

// Makes the one directory path, with permission bits mode where the host
// has them. Failures read "mkdir path: reason".
base::Error makeDir(const std::string& path, mode_t mode);

}  // namespace quarnel::platform::host
