// The C++ side of the boundary with the worker's script (worker.js): how a
// job's outcome goes back to it. Every exported function is a job that
// returns 0 on success, or 1 after reporting the one line the program
// would print for its failure.
#pragma once

#include <new>

#include "base/error.h"
#include "jobs/jobs.h"

namespace quarnel::web {

// Reports err's line to the script when it is a failure; 0 or 1 as above.
int finish(const base::Error& err);

// Runs job(), a call returning an Error; running out of memory is one more
// failure.
template <typename Job>
int run(Job job) {
  base::Error err;
  try {
    err = job();
  } catch (const std::bad_alloc&) {
    err = jobs::outOfMemory();
  }
  return finish(err);
}

}  // namespace quarnel::web
