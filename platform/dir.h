// Creating directories on the host.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/error.h"

namespace quarnel::platform {

// Creates the directory path together with every missing ancestor, each with
// permission bits mode before the file-creation mask. A directory that
// exists already, or a link to one, is success. When path or an ancestor
// exists but is not a directory, fails with "mkdir <that one>: not a
// directory". Failures of the system call pass through as "mkdir <path>:
// reason"; isExist tells apart the one caused by something already there.
base::Error mkdirAll(const std::string& path, mode_t mode = 0755);

// True when err is a failure because something already exists at the path.
bool isExist(const base::Error& err) noexcept;

}  // namespace quarnel::platform
