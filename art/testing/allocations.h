// Watches the test program's allocations, so that a test can show how much
// a call allocated at once. The program's operator new and delete become
// plain malloc and free, counted only between start and stop.
#pragma once

#include <cstddef>

namespace quarnel::art::testing {

void startWatchingAllocations() noexcept;
// The largest single allocation since start.
std::size_t stopWatchingAllocations() noexcept;

}  // namespace quarnel::art::testing
