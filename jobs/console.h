// Where a job's text and progress go: interfaces that each front end
// implements its own way (standard streams, a browser's worker, a test's
// recorder).
#pragma once

#include <cstdint>
#include <string_view>

namespace quarnel::jobs {

// Where a job's text goes.
class Console {
 public:
  virtual ~Console() = default;
  // A piece of the listing, in order; the pieces joined are what -l prints.
  virtual void listing(std::string_view text) = 0;
  // One warning, a whole line without its line feed.
  virtual void warning(std::string_view line) = 0;
};

// How far a job has come. A total of zero means it is not known (the tree
// that -c packs is only known once walked).
struct Progress {
  std::uint64_t members = 0;
  std::uint64_t membersTotal = 0;
  std::uint64_t bytes = 0;
  std::uint64_t bytesTotal = 0;
};

// Told of progress as a job goes: once when the totals are known, then at
// least after every member, and within members as their bytes are copied
// by -z and -u. Throttling is the observer's business. A job given no
// observer does no counting at all.
class ProgressObserver {
 public:
  virtual ~ProgressObserver() = default;
  virtual void update(const Progress& p) = 0;
};

}  // namespace quarnel::jobs
