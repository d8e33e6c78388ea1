// The listing -l writes, line by line: "%9u  name" for each member, then a
// rule, the total size and the count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "jobs/console.h"

namespace quarnel::jobs {

// Held back in large pieces; the rest goes to the console at end() or when
// the Listing is destroyed.
class Listing {
 public:
  explicit Listing(Console& console) : console_(console) {}
  ~Listing() { flush(); }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  void member(std::string_view name, std::uint64_t size);
  void end();

  // The figures of the last line, so far.
  std::uint64_t total() const noexcept { return total_; }
  std::uint64_t count() const noexcept { return count_; }

 private:
  void append(std::string_view s);
  void flush();

  Console& console_;
  std::string buf_;
  std::string line_;
  // 64 bits: overlapping members can add up past 2^32.
  std::uint64_t total_ = 0;
  std::uint64_t count_ = 0;
};

}  // namespace quarnel::jobs
