// The five jobs of the program, as calls that any front end can make: the
// command line's main and the browser's worker run exactly this code.
//
// Each job takes the words that follow its switch on the command line
// (exactly as many as the switch needs; the caller counts them), does its
// work and returns an Error, empty on success. A failure is returned from
// where it happens, with nothing closed, removed or rolled back on purpose:
// what was written so far stays. Jobs never print and never exit: the
// listing and the warnings go to a Console, and running out of memory
// throws std::bad_alloc for the caller to report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quarnel::jobs {

using base::Error;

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

// The listing -l writes, line by line: "%9u  name" for each member, then a
// rule, the total size and the count. Held back in large pieces; the rest
// goes to the console at end() or when the Listing is destroyed.
class Listing {
 public:
  explicit Listing(Console& console) : console_(console) {}
  ~Listing() { flush(); }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  void member(std::string_view name, std::uint64_t size);
  void end();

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

// -l: words are the archive.
Error list(const std::vector<std::string>& words, Console& console);
// -c: the archive to write, the directory to pack.
Error create(const std::vector<std::string>& words, Console& console,
             ProgressObserver* progress = nullptr);
// -x: the archive, the directory to extract into.
Error extract(const std::vector<std::string>& words, Console& console,
              ProgressObserver* progress = nullptr);
// -z: the PAK archive to read, the PKZ file to write.
Error compress(const std::vector<std::string>& words, Console& console,
               ProgressObserver* progress = nullptr);
// -u: the ZIP archive to read, the PAK archive to write.
Error uncompress(const std::vector<std::string>& words, Console& console,
                 ProgressObserver* progress = nullptr);

}  // namespace quarnel::jobs
