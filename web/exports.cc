// quarnel in the browser: the jobs of the program, run in a Web Worker over
// emscripten's file system, one exported function each, for the worker's
// script (worker.js), which owns every file and every message to the page.
//
// The script calls them with paths it has set up: the input file on a
// read-only mount, an output file or directory in a place of its choosing.
// Each job runs the code the program runs; what it would print goes to the
// script instead: the listing, warnings, progress, and on failure the one
// line the program would report. Results come back as typed values, never
// as text to parse.

#include "web/exports.h"

#include <emscripten/emscripten.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "jobs/console.h"
#include "jobs/edit.h"
#include "jobs/entries.h"
#include "jobs/errors.h"
#include "jobs/names.h"
#include "jobs/preview.h"

// The script's side; text goes as bytes by address and length, for the
// script to decode. JavaScript bodies, which clang-format would reflow.
// clang-format off
EM_JS(void, quarnelListingText, (const char* text, std::size_t len), {
  Module.quarnelReport.listingText(HEAPU8.subarray(text, text + len));
});
EM_JS(void, quarnelEntry,
      (std::uint32_t index, const char* name, std::size_t len, double size, int refused), {
  Module.quarnelReport.entry(index, HEAPU8.subarray(name, name + len), size, refused !== 0);
});
EM_JS(void, quarnelListed, (int isZip, double total, double count), {
  Module.quarnelReport.listed(isZip ? 'zip' : 'pak', total, count);
});
EM_JS(void, quarnelMemberName, (const char* name, std::size_t len), {
  Module.quarnelReport.memberName(HEAPU8.subarray(name, name + len));
});
EM_JS(void, quarnelWarning, (const char* text, std::size_t len), {
  Module.quarnelReport.warning(HEAPU8.subarray(text, text + len));
});
EM_JS(void, quarnelProgress,
      (double members, double membersTotal, double bytes, double bytesTotal), {
  Module.quarnelReport.progress(members, membersTotal, bytes, bytesTotal);
});
EM_JS(void, quarnelFailure,
      (const char* text, std::size_t len, const char* kind, std::size_t kindLen), {
  Module.quarnelReport.failure(HEAPU8.subarray(text, text + len),
                               HEAPU8.subarray(kind, kind + kindLen));
});
EM_JS(void, quarnelLongName, (const char* path, std::size_t pathLen, double nameBytes), {
  Module.quarnelReport.longName(HEAPU8.subarray(path, path + pathLen), nameBytes);
});
// A preview's bytes are copied out (slice), for the script to hand on to the
// page while the heap is reused by the next job.
EM_JS(void, quarnelPreview,
      (const char* kind, std::size_t kindLen, const char* name, std::size_t nameLen, double size,
       const char* mime, std::size_t mimeLen, int cut, int utf8,
       const unsigned char* bytes, std::size_t len), {
  Module.quarnelReport.preview(HEAPU8.subarray(kind, kind + kindLen),
                               HEAPU8.subarray(name, name + nameLen), size,
                               HEAPU8.subarray(mime, mime + mimeLen), cut !== 0, utf8 !== 0,
                               HEAPU8.slice(bytes, bytes + len));
});
EM_JS(void, quarnelPreviewImage,
      (const char* format, std::size_t formatLen, std::uint32_t width, std::uint32_t height,
       unsigned mipLevel, unsigned mipLevels, int grey, const char* palette, std::size_t paletteLen,
       const char* paletteError, std::size_t paletteErrorLen,
       const unsigned char* rgba, std::size_t len), {
  Module.quarnelReport.previewImage(HEAPU8.subarray(format, format + formatLen), width, height,
                                    mipLevel, mipLevels, grey !== 0,
                                    HEAPU8.subarray(palette, palette + paletteLen),
                                    HEAPU8.subarray(paletteError, paletteError + paletteErrorLen),
                                    HEAPU8.slice(rgba, rgba + len));
});
// clang-format on

namespace {

namespace base = quarnel::base;
namespace jobs = quarnel::jobs;
namespace web = quarnel::web;
using base::Error;

class ScriptConsole final : public jobs::Console,
                            public jobs::EntryObserver,
                            public jobs::ProgressObserver {
 public:
  void listing(std::string_view text) override { quarnelListingText(text.data(), text.size()); }
  void warning(std::string_view line) override { quarnelWarning(line.data(), line.size()); }
  void entry(std::uint32_t index, std::string_view name, std::uint64_t size,
             bool refused) override {
    quarnelEntry(index, name.data(), name.size(), static_cast<double>(size), refused);
  }
  void update(const jobs::Progress& p) override {
    quarnelProgress(static_cast<double>(p.members), static_cast<double>(p.membersTotal),
                    static_cast<double>(p.bytes), static_cast<double>(p.bytesTotal));
  }
};

// Runs one of the program's jobs from path a to path b.
using PathJob = Error (*)(const std::string&, const std::string&, jobs::Console&,
                          jobs::ProgressObserver*);

int runPathJob(PathJob job, const char* a, const char* b) {
  return web::run([&] {
    ScriptConsole console;
    return job(a, b, console, &console);
  });
}

// The name the script knows a kind of failure by (FailureKind in
// web/protocol.js).
std::string_view failureName(jobs::FailureKind kind) {
  using enum jobs::FailureKind;
  switch (kind) {
    case other: break;
    case endOfData: return "endOfData";
    case notAnArchive: return "notAnArchive";
    case damaged: return "damaged";
    case unsupported: return "unsupported";
    case nameTooLong: return "nameTooLong";
    case tooBig: return "tooBig";
    case checksum: return "checksum";
    case noSpace: return "noSpace";
    case refused: return "refused";
    case ioError: return "ioError";
    case outOfMemory: return "outOfMemory";
  }
  return "other";
}

std::string_view kindName(jobs::PreviewKind kind) {
  switch (kind) {
    case jobs::PreviewKind::notRead: return "notRead";
    case jobs::PreviewKind::text: return "text";
    case jobs::PreviewKind::webImage: return "webImage";
    case jobs::PreviewKind::sound: return "sound";
    case jobs::PreviewKind::gameImage: return "gameImage";
    case jobs::PreviewKind::hex: return "hex";
  }
  return {};
}

std::string_view formatName(quarnel::art::Format format) {
  using quarnel::art::Format;
  switch (format) {
    case Format::tga: return "tga";
    case Format::pcx: return "pcx";
    case Format::wal: return "wal";
    case Format::lmpPicture: return "lmp";
    case Format::lmpPalette: return "palette";
    case Format::conchars: return "conchars";
  }
  return {};
}

// A WAL holds four sizes of its picture; every other format one.
constexpr unsigned WalMipLevels = 4;

void reportPreview(const jobs::Preview& p) {
  const std::string_view kind = kindName(p.kind);
  quarnelPreview(kind.data(), kind.size(), p.name.data(), p.name.size(),
                 static_cast<double>(p.size), p.mime.data(), p.mime.size(), p.cut, p.utf8,
                 p.bytes.data(), p.bytes.size());
  if (p.kind != jobs::PreviewKind::gameImage) return;
  const std::string_view format = formatName(p.format);
  const std::string paletteError = p.paletteError ? p.paletteError.message() : std::string();
  const unsigned levels = p.format == quarnel::art::Format::wal ? WalMipLevels : 1;
  quarnelPreviewImage(format.data(), format.size(), p.image.width, p.image.height, p.mipLevel,
                      levels, p.image.grey, p.palette.data(), p.palette.size(),
                      paletteError.data(), paletteError.size(), p.image.rgba.data(),
                      p.image.rgba.size());
}

// The next of the NUL-ended strings from *at to end; empty past the end.
std::string nextString(const char*& at, const char* end) {
  const char* stop = at;
  while (stop < end && *stop != '\0') ++stop;
  std::string s(at, stop);
  at = stop < end ? stop + 1 : end;
  return s;
}

// The plan in the arrays the script fills: step i's kind and member, and
// in strings its name and its path, each ended by a NUL (member names the
// page makes hold none, and paths never do).
jobs::EditPlan decodePlan(std::uint32_t count, const std::uint8_t* kinds,
                          const std::uint32_t* members, const char* strings,
                          std::size_t stringsLen) {
  jobs::EditPlan plan(count);
  const char* at = strings;
  const char* end = strings + stringsLen;
  for (std::uint32_t i = 0; i < count; ++i) {
    plan[i].kind = static_cast<jobs::EditStep::Kind>(kinds[i]);
    plan[i].member = members[i];
    plan[i].name = nextString(at, end);
    plan[i].path = nextString(at, end);
  }
  return plan;
}

}  // namespace

int quarnel::web::finish(const Error& err) {
  if (!err) return 0;
  const std::string text = err.message();
  const std::string_view kind = failureName(jobs::failureKind(err));
  quarnelFailure(text.data(), text.size(), kind.data(), kind.size());
  return 1;
}

extern "C" {

// The members with their numbers as entries, the listing's text, then the
// kind, the total size and the count.
EMSCRIPTEN_KEEPALIVE int quarnel_list(const char* archive) {
  return web::run([&] {
    ScriptConsole console;
    jobs::ArchiveSummary summary;
    Error err = jobs::listEntries(archive, console, console, &summary);
    if (!err) {
      quarnelListed(summary.kind == jobs::ArchiveKind::zip, static_cast<double>(summary.total),
                    static_cast<double>(summary.count));
    }
    return err;
  });
}

// Member number index, as quarnel_list numbers them, to the file out; its
// name, for the script to name the download.
EMSCRIPTEN_KEEPALIVE int quarnel_member(const char* archive, const char* out, std::uint32_t index) {
  return web::run([&] {
    ScriptConsole console;
    std::string name;
    Error err = jobs::saveMember(archive, index, out, &name, &console);
    if (!err) quarnelMemberName(name.data(), name.size());
    return err;
  });
}

// What member number index holds, as much of it as showing it takes: WAL
// textures at mipLevel; members past the preview's size limit only when
// force is not 0.
EMSCRIPTEN_KEEPALIVE int quarnel_preview(const char* archive, std::uint32_t index,
                                         unsigned mipLevel, int force) {
  return web::run([&] {
    jobs::PreviewOptions options;
    options.mipLevel = mipLevel;
    options.force = force != 0;
    jobs::Preview preview;
    Error err = jobs::previewMember(archive, index, options, &preview);
    if (!err) reportPreview(preview);
    return err;
  });
}

// Before quarnel_create: each file under dir that it would stop at, by its
// path relative to dir and the byte length of its member name.
EMSCRIPTEN_KEEPALIVE int quarnel_long_names(const char* dir) {
  return web::run([&] {
    return jobs::longNames(dir, [](std::string_view path, std::string_view name) {
      quarnelLongName(path.data(), path.size(), static_cast<double>(name.size()));
    });
  });
}

EMSCRIPTEN_KEEPALIVE int quarnel_create(const char* archive, const char* dir) {
  return runPathJob(jobs::create, archive, dir);
}

EMSCRIPTEN_KEEPALIVE int quarnel_extract(const char* archive, const char* dir) {
  return runPathJob(jobs::extract, archive, dir);
}

EMSCRIPTEN_KEEPALIVE int quarnel_compress(const char* pak, const char* pkz) {
  return runPathJob(jobs::compress, pak, pkz);
}

EMSCRIPTEN_KEEPALIVE int quarnel_uncompress(const char* zip, const char* pak) {
  return runPathJob(jobs::uncompress, zip, pak);
}

// The archive changed by the plan (decodePlan's arrays), saved to out as a
// PAK archive, or as a PKZ file when pkz is set.
EMSCRIPTEN_KEEPALIVE int quarnel_edit(const char* archive, const char* out, int pkz,
                                      std::uint32_t count, const std::uint8_t* kinds,
                                      const std::uint32_t* members, const char* strings,
                                      std::size_t stringsLen) {
  return web::run([&] {
    ScriptConsole console;
    const jobs::EditPlan plan = decodePlan(count, kinds, members, strings, stringsLen);
    return jobs::saveEdited(archive, plan, out, pkz ? jobs::OutputKind::pkz : jobs::OutputKind::pak,
                            console, &console);
  });
}

// The member names -c gives the relative paths in paths (each ended by a
// NUL), as entries numbered in that order.
EMSCRIPTEN_KEEPALIVE int quarnel_names(const char* paths, std::size_t len) {
  return web::run([&] {
    ScriptConsole console;
    const char* at = paths;
    for (std::uint32_t i = 0; at < paths + len; ++i) {
      const std::string name = jobs::fsToPak(nextString(at, paths + len));
      console.entry(i, name, name.size(), false);
    }
    return Error{};
  });
}

}  // extern "C"
