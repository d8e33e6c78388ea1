#include "jobs/listing.h"

#include <charconv>

namespace quarnel::jobs {
namespace {

// Appends "%9d  " for an unsigned number: right-aligned in nine columns,
// wider when it has more digits.
void appendCount(std::string& line, std::uint64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  const std::size_t len = static_cast<std::size_t>(end - digits);
  if (len < 9) line.append(9 - len, ' ');
  line.append(digits, len);
  line.append("  ");
}

}  // namespace

void Listing::member(std::string_view name, std::uint64_t size) {
  line_.clear();
  appendCount(line_, size);
  line_.append(name);
  line_.push_back('\n');
  append(line_);
  total_ += size;
  ++count_;
}

void Listing::end() {
  append("---------  ---------\n");
  line_.clear();
  appendCount(line_, total_);
  line_.append(std::to_string(count_)).append(" files\n");
  append(line_);
  flush();
}

// A listing cannot fail once it has started, so nothing is lost by holding
// a few lines back for fewer, larger writes.
void Listing::append(std::string_view s) {
  constexpr std::size_t flushAt = 1 << 16;
  if (buf_.size() + s.size() > flushAt) flush();
  buf_.append(s);
}

void Listing::flush() {
  if (buf_.empty()) return;
  console_.listing(buf_);
  buf_.clear();
}

}  // namespace quarnel::jobs
