#include "art/testing/allocations.h"

#include <cstdlib>
#include <new>

namespace {
bool watching = false;
std::size_t largest = 0;
}  // namespace

// Defined in a file of their own, so that no caller sees malloc and free
// behind new and delete and takes them for a mismatched pair.
void* operator new(std::size_t n) {
  if (watching && n > largest) largest = n;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace quarnel::art::testing {

void startWatchingAllocations() noexcept {
  largest = 0;
  watching = true;
}

std::size_t stopWatchingAllocations() noexcept {
  watching = false;
  return largest;
}

}  // namespace quarnel::art::testing
