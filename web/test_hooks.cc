// Hooks for the worker's tests, linked into the test build of the worker
// alone (quarnel-test.js), never into the page.

#include <emscripten/emscripten.h>

#include <memory>
#include <vector>

#include "base/error.h"
#include "web/exports.h"

namespace {

// Runs out of memory on purpose, the way a job would: in steps, each kept.
quarnel::base::Error exhaustMemory() {
  std::vector<std::unique_ptr<char[]>> held;
  for (;;) {
    held.emplace_back(new char[64 << 20]);
    // Touch the block, so nothing can optimise it away.
    held.back()[0] = 1;
  }
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE int quarnel_self_test_oom() {
  return quarnel::web::run(exhaustMemory);
}
