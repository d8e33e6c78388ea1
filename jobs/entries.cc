#include "jobs/entries.h"

#include <algorithm>
#include <memory>

#include "base/io.h"
#include "base/section.h"
#include "jobs/errors.h"
#include "jobs/listing.h"
#include "pak999999/format.h"
#include "pak999999/reader.h"
#include "platform/copy.h"
#include "platform/file.h"
#include "zip/reader.h"

namespace quarnel::jobs {
namespace {

// An archive of either kind: one of the two is set.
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

Error openArchive(const std::string& path, Archive* out) {
  Error pakErr = pak999999::OpenReader(path, &out->pak);
  if (pakErr != pak999999::errBadIdent) return pakErr;
  Error zipErr = zip::openZip(path, &out->zip);
  if (zipErr && endsWithPak(path)) return pakErr;
  return zipErr;
}

// Calls visit(name, size) for every member, in the order they are numbered.
template <typename Visit>
void forEachMember(const Archive& a, Visit visit) {
  if (a.pak) {
    for (const pak999999::File& f : a.pak->File()) visit(f.Name(), f.Filelen());
    return;
  }
  for (const zip::ZipEntry& e : a.zip->entries()) {
    if (!e.isDirectory()) visit(e.name(), e.uncompressedSize());
  }
}

// Whether the conversion offered for the archive stops at this member: -u
// at a name too long for a PAK member, -z at a name that makes a ZIP folder
// yet holds bytes.
bool stopsConversion(const Archive& a, std::string_view name, std::uint64_t size) {
  if (a.pak) return size > 0 && name.ends_with('/');
  return name.size() > pak999999::MaxFileName;
}

// One member's bytes, ready to copy; reader points into the archive, or to
// owned.
struct MemberData {
  base::SectionReader section;
  std::unique_ptr<base::Reader> owned;
  base::Reader* reader = nullptr;
  std::uint64_t size = 0;
};

Error openPakMember(const pak999999::ReadCloser& pak, std::uint32_t index, MemberData* m,
                    std::string* name) {
  if (index >= pak.File().size()) return JobErrc::noSuchMember;
  const pak999999::File& f = pak.File()[index];
  m->section = f.Open();
  m->reader = &m->section;
  m->size = f.Filelen();
  *name = f.Name();
  return {};
}

Error openZipMember(const zip::ZipReadCloser& zip, std::uint32_t index, MemberData* m,
                    std::string* name) {
  std::uint32_t i = 0;
  for (const zip::ZipEntry& e : zip.entries()) {
    if (e.isDirectory() || i++ != index) continue;
    if (Error err = e.openData(&m->owned)) return err;
    m->reader = m->owned.get();
    m->size = e.uncompressedSize();
    *name = e.name();
    return {};
  }
  return JobErrc::noSuchMember;
}

void report(ProgressObserver* progress, const Progress& p) {
  if (progress) progress->update(p);
}

}  // namespace

Error listEntries(const std::string& archive, Console& console, EntryObserver& entries,
                  ArchiveSummary* summary) {
  Archive a;
  if (Error err = openArchive(archive, &a)) return err;
  Listing listing(console);
  std::uint32_t index = 0;
  forEachMember(a, [&](std::string_view name, std::uint64_t size) {
    entries.entry(index++, name, size, stopsConversion(a, name, size));
    listing.member(name, size);
  });
  listing.end();
  *summary = {a.pak ? ArchiveKind::pak : ArchiveKind::zip, listing.total(), listing.count()};
  return {};
}

Error saveMember(const std::string& archive, std::uint32_t index, const std::string& out,
                 std::string* name, ProgressObserver* progress) {
  Archive a;
  if (Error err = openArchive(archive, &a)) return err;
  MemberData m;
  if (Error err =
          a.pak ? openPakMember(*a.pak, index, &m, name) : openZipMember(*a.zip, index, &m, name)) {
    return err;
  }
  platform::File f;
  if (Error err = platform::File::create(out, &f)) return err;
  report(progress, {0, 1, 0, m.size});
  std::int64_t copied = 0;
  if (Error err = platform::copyN(f, *m.reader, static_cast<std::int64_t>(m.size), &copied)) {
    return err;
  }
  report(progress, {1, 1, m.size, m.size});
  return f.close();
}

}  // namespace quarnel::jobs
