/*
 * Opens a path as PAK or ZIP and serves members of either through one reader interface. PAK is
 * tried first. openMember then picks the format by whether the PAK handle is set, so it needs an
 * Archive that openArchive filled successfully.
 */
#include "jobs/archive.h"

#include <algorithm>

#include "jobs/errors.h"

namespace quarnel::jobs {
namespace {

bool endsWithPak(std::string_view path) {
  if (path.size() < 4) return false;
  std::string ext(path.substr(path.size() - 4));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(c | 0x20); });
  return ext == ".pak";
}

Error openPakMember(const pak999999::ReadCloser& pak, std::uint32_t index, MemberData* m,
                    std::string* name) {
  if (index >= pak.File().size()) return JobErrc::noSuchMember;
  const pak999999::File& f = pak.File()[index];
  m->section = f.Open();
  // The reader points into m itself, so m must stay in place while it is used.
  m->reader = &m->section;
  m->size = f.Filelen();
  *name = f.Name();
  return {};
}

Error openZipMember(const zip::ZipReadCloser& zip, std::uint32_t index, MemberData* m,
                    std::string* name) {
  std::uint32_t i = 0;
  for (const zip::ZipEntry& e : zip.entries()) {
    // Directories are skipped before i++ runs, so index counts files only: among d/, a, b, index 1
    // is b.
    if (e.isDirectory() || i++ != index) continue;
    if (Error err = e.openData(&m->owned)) return err;
    m->reader = m->owned.get();
    m->size = e.uncompressedSize();
    *name = e.name();
    return {};
  }
  return JobErrc::noSuchMember;
}

}  // namespace

Error openArchive(const std::string& path, Archive* out) {
  Error pakErr = pak999999::OpenReader(path, &out->pak);
  // Success returns here too; only a bad identifier goes on to ZIP.
  if (pakErr != pak999999::errBadIdent) return pakErr;
  Error zipErr = zip::openZip(path, &out->zip);
  if (zipErr && endsWithPak(path)) return pakErr;
  return zipErr;
}

Error openMember(const Archive& a, std::uint32_t index, MemberData* m, std::string* name) {
  return a.pak ? openPakMember(*a.pak, index, m, name) : openZipMember(*a.zip, index, m, name);
}

}  // namespace quarnel::jobs
