#include "jobs/entries.h"

#include "jobs/archive.h"
#include "jobs/listing.h"
#include "pak999999/format.h"
#include "platform/copy.h"
#include "platform/file.h"

namespace quarnel::jobs {
namespace {

// Whether the conversion offered for the archive stops at this member: -u
// at a name too long for a PAK member, -z at a name that makes a ZIP folder
// yet holds bytes.
bool stopsConversion(const Archive& a, std::string_view name, std::uint64_t size) {
  if (a.pak) return size > 0 && name.ends_with('/');
  return name.size() > pak999999::MaxFileName;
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
  if (Error err = openMember(a, index, &m, name)) return err;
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
