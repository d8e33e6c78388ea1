// The five jobs of the program, as calls that any front end can make: the
// command line's main and the browser's worker run exactly this code.
//
// Each job takes its paths by name, does its work and returns an Error,
// empty on success. A failure is returned from where it happens, with
// nothing closed, removed or rolled back on purpose: what was written so
// far stays. Jobs never print and never exit: the listing and the warnings
// go to a Console, and running out of memory throws std::bad_alloc for the
// caller to report.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "jobs/console.h"
#include "pak999999/format.h"

namespace quarnel::jobs {

using base::Error;

// The most members an archive may hold.
inline constexpr std::uint32_t maxMembers = pak999999::MaxFiles;

// The failure that running out of memory (std::bad_alloc) becomes, for a
// front end to report like any other: "out of memory".
Error outOfMemory();

// -l: the archive's members with their sizes, then the total.
Error list(const std::string& archive, Console& console);
// -c: every regular file under dir into a new archive.
Error create(const std::string& archive, const std::string& dir, Console& console,
             ProgressObserver* progress = nullptr);
// Told of a file create would stop at: its path relative to the folder,
// and the member name create gives it.
using LongNameFunc = std::function<void(std::string_view path, std::string_view name)>;
// Tells each of every regular file under dir, in the order create packs
// them, whose member name is longer than a PAK member's may be: what a
// front end checks before it packs, since create stops only at the first,
// after the files before it were copied. Reads nothing but the folders.
Error longNames(const std::string& dir, const LongNameFunc& each);
// -x: every member of the archive to a file under dir.
Error extract(const std::string& archive, const std::string& dir, Console& console,
              ProgressObserver* progress = nullptr);
// -z: the PAK archive at pakPath as a new ZIP file at pkzPath.
Error compress(const std::string& pakPath, const std::string& pkzPath, Console& console,
               ProgressObserver* progress = nullptr);
// -u: the ZIP file at zipPath as a new PAK archive at pakPath.
Error uncompress(const std::string& zipPath, const std::string& pakPath, Console& console,
                 ProgressObserver* progress = nullptr);

}  // namespace quarnel::jobs
