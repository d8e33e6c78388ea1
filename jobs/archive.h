// An archive of either kind, PAK or ZIP, opened by path, and its members by
// the numbers listEntries gives them: what the jobs that browse an archive
// one member at a time share. Internal to jobs/.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/io.h"
#include "base/section.h"
#include "pak999999/reader.h"
#include "zip/reader.h"

namespace quarnel::jobs {

using base::Error;

// One of the two is set.
struct Archive {
  std::unique_ptr<pak999999::ReadCloser> pak;
  std::unique_ptr<zip::ZipReadCloser> zip;
};

// A file is a PAK archive by its ident, or else read as a ZIP file. When it
// is neither, the failure is the PAK reader's for a name ending in .pak, the
// ZIP reader's for any other.
Error openArchive(const std::string& path, Archive* out);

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

// One member's bytes, ready to read; reader points into the archive, or to
// owned. A ZIP file's members are read one at a time: reset owned before
// opening the next.
struct MemberData {
  base::SectionReader section;
  std::unique_ptr<base::Reader> owned;
  base::Reader* reader = nullptr;
  std::uint64_t size = 0;
};

// Opens member number index and sets *name to its name.
// JobErrc::noSuchMember when there is no such number.
Error openMember(const Archive& a, std::uint32_t index, MemberData* m, std::string* name);

}  // namespace quarnel::jobs
