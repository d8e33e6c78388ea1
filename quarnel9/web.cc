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

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/io.h"
#include "base/section.h"
#include "pak999999/format.h"
#include "pak999999/reader.h"
#include "platform/copy.h"
#include "platform/file.h"
#include "quarnel9/jobs.h"
#include "zip/reader.h"

// The script's side; text goes as bytes by address and length, for the
// script to decode.
EM_JS(void, quarnelListingText, (const char* text, std::size_t len), {
  Module.quarnelReport.listingText(HEAPU8.subarray(text, text + len));
});
EM_JS(void, quarnelEntry,
      (std::uint32_t index, const char* name, std::size_t len, double size, int refused), {
  Module.quarnelReport.entry(index, HEAPU8.subarray(name, name + len), size, refused !== 0);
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
namespace platform = quarnel::platform;
namespace zip = quarnel::zip;
using base::Error;

class ScriptConsole final : public jobs::Console, public jobs::ProgressObserver {
 public:
  void listing(std::string_view text) override { quarnelListingText(text.data(), text.size()); }
  void warning(std::string_view line) override { quarnelWarning(line.data(), line.size()); }
  void update(const jobs::Progress& p) override {
    quarnelProgress(static_cast<double>(p.members), static_cast<double>(p.membersTotal),
                    static_cast<double>(p.bytes), static_cast<double>(p.bytesTotal));
  }
};

// An archive of either kind, as the page opens it: a PAK archive by its
// ident, or else a ZIP file.
struct Archive {
  std::unique_ptr<pak999999::ReadCloser> pak;
  std::unique_ptr<zip::ZipReadCloser> zip;
};

bool endsWithPak(std::string_view path) {
  if (path.size() < 4) return false;
  std::string ext(path.substr(path.size() - 4));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(c | 0x20); });
  return ext == ".pak";
}

// When the file is neither, the failure reported is the PAK reader's for a
// name ending in .pak, the ZIP reader's for any other.
Error openArchive(const std::string& path, Archive* out) {
  Error pakErr = pak999999::OpenReader(path, &out->pak);
  if (pakErr != pak999999::errBadIdent) return pakErr;
  Error zipErr = zip::openZip(path, &out->zip);
  if (zipErr && endsWithPak(path)) return pakErr;
  return zipErr;
}

// The members as the page lists them: a PAK archive's all, a ZIP file's
// those -u copies, each with its number in that order, and marked when the
// conversion the page offers for the archive will stop at its name: -u at
// a name too long for a PAK member, -z at a name that makes a ZIP folder
// yet holds bytes. The listing text is what -l prints for the PAK archive,
// or for the one -u would make.
Error list(const std::string& path, ScriptConsole& console) {
  Archive a;
  if (Error err = openArchive(path, &a)) return err;
  jobs::Listing listing(console);
  std::uint32_t index = 0;
  auto add = [&](std::string_view name, std::uint64_t size, bool refused) {
    quarnelEntry(index++, name.data(), name.size(), static_cast<double>(size), refused);
    listing.member(name, size);
  };
  if (a.pak) {
    quarnelKind(0);
    for (const pak999999::File& f : a.pak->File()) {
      add(f.Name(), f.Filelen(), f.Filelen() > 0 && f.Name().ends_with('/'));
    }
  } else {
    quarnelKind(1);
    for (const zip::ZipEntry& e : a.zip->entries()) {
      const std::string_view name = e.name();
      if (!e.isDirectory()) add(name, e.uncompressedSize(), name.size() > pak999999::MaxFileName);
    }
  }
  listing.end();
  return {};
}

// Writes member number index, as list numbers them, to the file out, as
// -x would write it (a ZIP entry's bytes as -u would copy them), and
// reports it as an entry first, for the script to name the download.
Error member(const std::string& path, const std::string& out, std::uint32_t index,
             ScriptConsole& console) {
  Archive a;
  if (Error err = openArchive(path, &a)) return err;
  base::SectionReader section;
  std::unique_ptr<base::Reader> data;
  base::Reader* src = nullptr;
  std::uint64_t size = 0;
  if (a.pak && index < a.pak->File().size()) {
    const pak999999::File& f = a.pak->File()[index];
    section = f.Open();
    src = &section;
    size = f.Filelen();
    quarnelEntry(index, f.Name().data(), f.Name().size(), static_cast<double>(size), 0);
  } else if (a.zip) {
    std::uint32_t i = 0;
    for (const zip::ZipEntry& e : a.zip->entries()) {
      if (e.isDirectory() || i++ != index) continue;
      if (Error err = e.openData(&data)) return err;
      src = data.get();
      size = e.uncompressedSize();
      quarnelEntry(index, e.name().data(), e.name().size(), static_cast<double>(size), 0);
      break;
    }
  }
  if (src == nullptr) {
    return Error(std::make_error_code(std::errc::invalid_argument), "no such member");
  }
  platform::File f;
  if (Error err = platform::File::create(out, &f)) return err;
  console.update({0, 1, 0, size});
  std::int64_t copied = 0;
  if (Error err = platform::copyN(f, *src, static_cast<std::int64_t>(size), &copied)) return err;
  console.update({1, 1, size, size});
  return f.close();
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
  if (job == "create") return jobs::create({a, b}, console, &console);
  if (job == "extract") return jobs::extract({a, b}, console, &console);
  if (job == "compress") return jobs::compress({a, b}, console, &console);
  if (job == "uncompress") return jobs::uncompress({a, b}, console, &console);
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
