// quarnel in the browser: the jobs of the program, run in a Web Worker over
// emscripten's file system, and reported to the worker's script
// (web/worker.js), which owns every file and every message to the page.
//
// The script calls quarnel_run once per job with paths it has set up: the
// input file on a read-only mount, an output file or directory in a place
// of its choosing. Each job runs the code the program runs; what it would
// print goes to the script instead: the listing, warnings, progress, and
// on failure the one line the program would report.

#include <emscripten/emscripten.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "jobs/entries.h"
#include "jobs/jobs.h"

// The script's side; text goes as bytes by address and length, for the
// script to decode.
EM_JS(void, quarnelListingText, (const char* text, std::size_t len), {
  Module.quarnelReport.listingText(HEAPU8.subarray(text, text + len));
});
EM_JS(void, quarnelEntry,
      (std::uint32_t index, const char* name, std::size_t len, double size), {
  Module.quarnelReport.entry(index, HEAPU8.subarray(name, name + len), size);
});
EM_JS(void, quarnelKind, (int isZip), {
  Module.quarnelReport.kind(isZip ? 'zip' : 'pak');
});
EM_JS(void, quarnelWarning, (const char* text, std::size_t len), {
  Module.quarnelReport.warning(HEAPU8.subarray(text, text + len));
});
EM_JS(void, quarnelProgress,
      (double members, double membersTotal, double bytes, double bytesTotal), {
  Module.quarnelReport.progress(members, membersTotal, bytes, bytesTotal);
});
EM_JS(void, quarnelFailure, (const char* text, std::size_t len), {
  Module.quarnelReport.failure(HEAPU8.subarray(text, text + len));
});

namespace {

namespace base = quarnel::base;
namespace jobs = quarnel::jobs;
using base::Error;

class ScriptConsole final : public jobs::Console,
                            public jobs::EntryObserver,
                            public jobs::ProgressObserver {
 public:
  void listing(std::string_view text) override { quarnelListingText(text.data(), text.size()); }
  void warning(std::string_view line) override { quarnelWarning(line.data(), line.size()); }
  void entry(std::uint32_t index, std::string_view name, std::uint64_t size) override {
    quarnelEntry(index, name.data(), name.size(), static_cast<double>(size));
  }
  void update(const jobs::Progress& p) override {
    quarnelProgress(static_cast<double>(p.members), static_cast<double>(p.membersTotal),
                    static_cast<double>(p.bytes), static_cast<double>(p.bytesTotal));
  }
};

Error list(const std::string& path, ScriptConsole& console) {
  jobs::ArchiveSummary summary;
  Error err = jobs::listEntries(path, console, console, &summary);
  if (!err) quarnelKind(summary.kind == jobs::ArchiveKind::zip);
  return err;
}

// The member is reported as an entry, for the script to name the download.
Error member(const std::string& path, const std::string& out, std::uint32_t index,
             ScriptConsole& console) {
  std::string name;
  Error err = jobs::saveMember(path, index, out, &name, &console);
  if (!name.empty()) quarnelEntry(index, name.data(), name.size(), 0);
  return err;
}

// Runs out of memory on purpose, the way a job would: in steps, each kept.
Error exhaustMemory() {
  std::vector<std::unique_ptr<char[]>> held;
  for (;;) {
    held.emplace_back(new char[64 << 20]);
    // Touch the block, so nothing can optimise it away.
    held.back()[0] = 1;
  }
}

Error run(std::string_view job, const std::string& a, const std::string& b, std::uint32_t index,
          ScriptConsole& console) {
  if (job == "list") return list(a, console);
  if (job == "member") return member(a, b, index, console);
  if (job == "create") return jobs::create(a, b, console, &console);
  if (job == "extract") return jobs::extract(a, b, console, &console);
  if (job == "compress") return jobs::compress(a, b, console, &console);
  if (job == "uncompress") return jobs::uncompress(a, b, console, &console);
  if (job == "self-test-oom") return exhaustMemory();
  return Error(std::make_error_code(std::errc::invalid_argument), "no such job");
}

}  // namespace

// Returns 0 on success; on failure 1, after reporting the program's line.
extern "C" EMSCRIPTEN_KEEPALIVE int quarnel_run(const char* job, const char* a, const char* b,
                                                std::uint32_t index) {
  ScriptConsole console;
  Error err;
  try {
    err = run(job, a, b, index, console);
  } catch (const std::bad_alloc&) {
    err = jobs::outOfMemory();
  }
  if (!err) return 0;
  const std::string text = err.message();
  quarnelFailure(text.data(), text.size());
  return 1;
}
