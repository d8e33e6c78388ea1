// Jobs over an archive of either kind, PAK or ZIP, that browse it member by
// member: the page's listing, and saving one member it shows. A file is a
// PAK archive by its ident, or else read as a ZIP file.
//
// Members are numbered from 0 in the order listEntries reports them: a PAK
// archive's all, a ZIP file's those -u copies (its files, not its
// directories).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "jobs/console.h"

namespace quarnel::jobs {

using base::Error;

enum class ArchiveKind { pak, zip };

// Told of each member as it is found; refused when the conversion the page
// offers for the archive will stop at this member (-u at a name longer than
// a PAK member's, -z at a name ending in "/" that holds bytes).
class EntryObserver {
 public:
  virtual ~EntryObserver() = default;
  virtual void entry(std::uint32_t index, std::string_view name, std::uint64_t size,
                     bool refused) = 0;
};

// What listEntries found, besides the entries.
struct ArchiveSummary {
  ArchiveKind kind = ArchiveKind::pak;
  // The figures of the listing's last line: the sizes added up, the count.
  std::uint64_t total = 0;
  std::uint64_t count = 0;
};

// Reports every member to entries and the listing to console: what -l
// prints for a PAK archive, or for the one -u would make of a ZIP file.
// When the file is neither, the failure is the PAK reader's for a name
// ending in .pak, the ZIP reader's for any other.
Error listEntries(const std::string& archive, Console& console, EntryObserver& entries,
                  ArchiveSummary* summary);

// Writes member number index to the file out, as -x would write it (a ZIP
// entry's bytes as -u would copy them), and sets *name to its name once
// found. JobErrc::noSuchMember when there is no such number.
Error saveMember(const std::string& archive, std::uint32_t index, const std::string& out,
                 std::string* name, ProgressObserver* progress = nullptr);

}  // namespace quarnel::jobs
