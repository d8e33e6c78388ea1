#include "jobs/jobs.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "base/path.h"
#include "jobs/errors.h"
#include "jobs/listing.h"
#include "jobs/names.h"
#include "pak999999/reader.h"
#include "pak999999/writer.h"
#include "platform/copy.h"
#include "platform/dir.h"
#include "platform/file.h"
#include "platform/output_tree.h"
#include "platform/walk.h"
#include "zip/reader.h"
#include "zip/writer.h"

namespace quarnel::jobs {
namespace {

namespace zip = quarnel::zip;

// The observer's view of a job; without an observer each call tests one
// pointer and counts nothing.
class Tracker {
 public:
  explicit Tracker(ProgressObserver* observer) : observer_(observer) {}

  bool active() const noexcept { return observer_ != nullptr; }

  void totals(std::uint64_t members, std::uint64_t bytes) {
    if (!observer_) return;
    p_.membersTotal = members;
    p_.bytesTotal = bytes;
    observer_->update(p_);
  }
  void bytes(std::uint64_t n) {
    if (!observer_) return;
    p_.bytes += n;
    observer_->update(p_);
  }
  // A member is done; bytes are those not counted on the way.
  void member(std::uint64_t bytes = 0) {
    if (!observer_) return;
    ++p_.members;
    p_.bytes += bytes;
    observer_->update(p_);
  }

 private:
  ProgressObserver* const observer_;
  Progress p_;
};

// Passes writes through, counting the bytes accepted as progress.
class CountingWriter final : public base::Writer {
 public:
  CountingWriter(base::Writer& w, Tracker& t) : w_(w), t_(t) {}
  // What a job copies into: this writer while someone watches the job,
  // else the one below, so that an unwatched copy counts nothing.
  base::Writer& target() noexcept { return t_.active() ? static_cast<base::Writer&>(*this) : w_; }
  Error write(base::Bytes buf, std::size_t* n) override {
    Error err = w_.write(buf, n);
    t_.bytes(*n);
    return err;
  }

 private:
  base::Writer& w_;
  Tracker& t_;
};

bool sameFile(const platform::FileInfo& a, const platform::FileInfo& b) {
  return a.dev == b.dev && a.ino == b.ino;
}

// Called for each regular file create packs: its path, the path relative
// to the folder packed, and its member name.
using PackVisit =
    std::function<Error(const std::string& path, const std::string& rel, const std::string& name)>;

// Walks dir as create does; a failure of the walk or of visit ends it.
Error walkPacked(const std::string& dir, const PackVisit& visit) {
  return platform::walkTree(
      dir, [&](const std::string& path, const platform::DirEntry* d, const Error& err) {
        if (err) return err;
        if (!d->isRegular()) return Error();
        std::string rel;
        if (Error e = base::relativePath(dir, path, &rel)) return e;
        return visit(path, rel, fsToPak(rel));
      });
}

// Adds the files the walk visits to the archive. The archive itself, met
// under any name (the root itself, a hard link), is left out: copying it
// into itself would only stop at the size limit.
class Packer {
 public:
  Packer(pak999999::Writer& pak, const platform::FileInfo& archive, Tracker& tracker)
      : pak_(pak), archive_(archive), tracker_(tracker) {}

  // The file is opened before its member is created, to recognise the
  // archive before it becomes a member; a failure to open is still
  // reported only after Create, so a name that is too long wins over it.
  Error add(const std::string& path, const std::string& name) {
    platform::File f;
    platform::FileInfo info;
    Error openErr = platform::File::openRead(path, &f);
    if (!openErr) openErr = f.stat(&info);
    if (!openErr && sameFile(info, archive_)) return {};
    if (Error err = pak_.Create(name)) return err;
    if (openErr) return openErr;
    std::int64_t copied = 0;
    Error err = pak_.CopyFrom(f, info, &copied);
    base::ignoreError(f.close());
    if (!err) tracker_.member(static_cast<std::uint64_t>(copied));
    return err;
  }

  pak999999::Writer& pak_;
  const platform::FileInfo archive_;
  Tracker& tracker_;
};

// Fails when path names the input file, under whatever name.
Error refuseInput(const std::string& path, const platform::FileInfo& input) {
  platform::FileInfo there;
  if (platform::statPath(path, &there).ok() && sameFile(there, input)) return refusal(path);
  return {};
}

// The count and the sum of the sizes of pak's members.
void pakTotals(const pak999999::Reader& pak, Tracker& tracker) {
  if (!tracker.active()) return;
  std::uint64_t bytes = 0;
  for (const pak999999::File& f : pak.File()) bytes += f.Filelen();
  tracker.totals(pak.File().size(), bytes);
}

// Writes members under one directory without following a link below it.
class Extractor {
 public:
  // archive is the status of pak's file, to recognise it under other names.
  Extractor(pak999999::ReadCloser& pak, const platform::FileInfo& archive, std::string dir)
      : pak_(pak), archive_(archive), tree_(std::move(dir)) {}

  // Writes member f to the mapped path name under the directory.
  Error write(const pak999999::File& f, std::string_view name) {
    platform::File out;
    if (Error err = openOutput(name, &out)) return err;
    std::int64_t copied = 0;
    if (Error err = pak_.CopyMember(f, out, &copied)) return err;
    return out.close();
  }

 private:
  // Creates or truncates the file at name, unless it is the archive being
  // read, under any name: truncating that would destroy the members still
  // to come.
  Error openOutput(std::string_view name, platform::File* out) {
    // A file that did not exist cannot be the archive, and proving that
    // costs nothing extra; only paths already taken need a look.
    Error err = tree_.createNew(name, out);
    if (!err || !platform::isExist(err)) return err;
    platform::FileInfo there;
    if (tree_.stat(name, &there).ok() && sameFile(there, archive_)) {
      return refusal(tree_.path(name));
    }
    return tree_.create(name, out);
  }

  pak999999::ReadCloser& pak_;
  const platform::FileInfo archive_;
  platform::OutputTree tree_;
};

}  // namespace

Error outOfMemory() {
  return Error(std::make_error_code(std::errc::not_enough_memory), "out of memory");
}

Error list(const std::string& archive, Console& console) {
  std::unique_ptr<pak999999::ReadCloser> pak;
  if (Error err = pak999999::OpenReader(archive, &pak)) return err;
  Listing listing(console);
  for (const pak999999::File& f : pak->File()) listing.member(f.Name(), f.Filelen());
  listing.end();
  base::ignoreError(pak->Close());
  return {};
}

Error create(const std::string& archive, const std::string& dir, Console&,
             ProgressObserver* progress) {
  std::unique_ptr<pak999999::Writer> pak;
  if (Error err = pak999999::OpenWriter(archive, &pak)) return err;
  platform::FileInfo self;
  if (Error err = pak->file()->stat(&self)) return err;
  Tracker tracker(progress);
  Packer packer(*pak, self, tracker);
  if (Error err =
          walkPacked(dir, [&packer](const std::string& path, const std::string&,
                                    const std::string& name) { return packer.add(path, name); })) {
    return err;
  }
  return pak->Close();
}

Error longNames(const std::string& dir, const LongNameFunc& each) {
  return walkPacked(dir,
                    [&each](const std::string&, const std::string& rel, const std::string& name) {
                      if (name.size() > pak999999::MaxFileName) each(rel, name);
                      return Error();
                    });
}

// Every member becomes an entry of a new ZIP archive, in directory order
// and under its name byte for byte. The output file is created only once
// the archive has passed validation, and a failure leaves it as far as it
// was written, without a central directory.
Error compress(const std::string& pakPath, const std::string& pkzPath, Console&,
               ProgressObserver* progress) {
  std::unique_ptr<pak999999::ReadCloser> pak;
  if (Error err = pak999999::OpenReader(pakPath, &pak)) return err;
  platform::FileInfo input;
  if (Error err = pak->file().stat(&input)) return err;
  if (Error err = refuseInput(pkzPath, input)) return err;
  platform::File out;
  if (Error err = platform::File::createWriteOnly(pkzPath, &out)) return err;
  const std::unique_ptr<zip::ZipWriter> zip = zip::ZipWriter::create(&out);
  Tracker tracker(progress);
  pakTotals(*pak, tracker);
  for (const pak999999::File& f : pak->File()) {
    base::Writer* entry = nullptr;
    if (Error err = zip->createEntry(f.Name(), &entry)) return err;
    CountingWriter counted(*entry, tracker);
    base::SectionReader data = f.Open();
    std::int64_t copied = 0;
    if (Error err = platform::copyN(counted.target(), data, f.Filelen(), &copied)) return err;
    tracker.member();
  }
  if (Error err = zip->finish()) return err;
  if (Error err = out.close()) return err;
  base::ignoreError(pak->Close());
  return {};
}

// Every file entry becomes a member of a new PAK archive, in
// central-directory order and under its name byte for byte; directories
// are left out unread. The PAK file is touched only once the ZIP archive
// has opened, and a failure leaves it as far as it was written.
Error uncompress(const std::string& zipPath, const std::string& pakPath, Console&,
                 ProgressObserver* progress) {
  std::unique_ptr<zip::ZipReadCloser> zip;
  if (Error err = zip::openZip(zipPath, &zip)) return err;
  platform::FileInfo input;
  if (Error err = zip->file().stat(&input)) return err;
  if (Error err = refuseInput(pakPath, input)) return err;
  std::unique_ptr<pak999999::Writer> pak;
  if (Error err = pak999999::OpenWriter(pakPath, &pak)) return err;
  Tracker tracker(progress);
  if (tracker.active()) {
    std::uint64_t members = 0, bytes = 0;
    for (const zip::ZipEntry& e : zip->entries()) {
      if (e.isDirectory()) continue;
      ++members;
      bytes += e.uncompressedSize();
    }
    tracker.totals(members, bytes);
  }
  CountingWriter counted(*pak, tracker);
  base::Writer& dst = counted.target();
  for (const zip::ZipEntry& e : zip->entries()) {
    if (e.isDirectory()) continue;
    if (Error err = pak->Create(e.name())) return err;
    std::unique_ptr<base::Reader> data;
    if (Error err = e.openData(&data)) return err;
    // Sizes past 2^63 cannot be copied anyway: the data or the PAK format
    // runs out long before.
    const std::int64_t size = static_cast<std::int64_t>(
        std::min<std::uint64_t>(e.uncompressedSize(), INT64_MAX));
    std::int64_t copied = 0;
    if (Error err = platform::copyN(dst, *data, size, &copied)) return err;
    tracker.member();
  }
  if (Error err = pak->Close()) return err;
  base::ignoreError(zip->close());
  return {};
}

Error extract(const std::string& archive, const std::string& dir, Console& console,
              ProgressObserver* progress) {
  std::unique_ptr<pak999999::ReadCloser> pak;
  if (Error err = pak999999::OpenReader(archive, &pak)) return err;
  platform::FileInfo self;
  if (Error err = pak->file().stat(&self)) return err;
  Tracker tracker(progress);
  pakTotals(*pak, tracker);
  Extractor x(*pak, self, dir);
  for (const pak999999::File& f : pak->File()) {
    const std::string name = pakToFs(f.Name());
    if (name.empty()) {
      console.warning("WARNING: skipping empty filename");
    } else if (Error err = x.write(f, name)) {
      return err;
    }
    tracker.member(f.Filelen());
  }
  base::ignoreError(pak->Close());
  return {};
}

}  // namespace quarnel::jobs
