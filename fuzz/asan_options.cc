// AddressSanitizer's settings for every fuzz target, built into each so that
// a run by hand behaves as the tests' runs do.

// Freed memory waits in a quarantine of 64 MiB instead of 256 before it is
// used again: still thousands of inputs' worth, so a use after free within
// an input, or of what an earlier one left behind, is caught all the same,
// while allocations stay in memory that is already mapped. With the default,
// small targets spent a third of their time taking page faults.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=64"; }
