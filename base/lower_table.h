// The simple lower-case mapping of Unicode 15.0, generated from the Unicode
// Character Database by tools/gen-lower-table into lower_table.cc.
#pragma once

#include <cstdint>
#include <span>

namespace quarnel::base::detail {

// Code points first, first + stride, ... (count of them) each map to their
// own value plus delta. Runs are sorted by first and do not overlap; a code
// point in no run is its own lower case.
struct LowerRun {
  std::uint32_t first;
  std::uint8_t count;
  std::uint8_t stride;
  std::int32_t delta;
};

std::span<const LowerRun> lowerRuns() noexcept;

}  // namespace quarnel::base::detail
