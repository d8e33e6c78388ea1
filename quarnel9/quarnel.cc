// quarnel: list, create, extract and convert PAK archives.
//
// Each command takes the words that follow its switch, does its work and
// returns an Error, empty on success; a failure is returned from where it
// happens, with nothing closed, removed or rolled back on purpose. Only main
// reports: the usage text when the words do not fit, or the failure's text
// alone, and the exit status. The one warning, for a member whose name maps
// to nothing, is written by -x where it skips the member.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "pak999999/reader.h"
#include "pak999999/writer.h"
#include "platform/copy.h"
#include "platform/dir.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/output_tree.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/walk.h"
#include "quarnel9/errors.h"
#include "quarnel9/names.h"
#include "zip/reader.h"
#include "zip/writer.h"

namespace {

namespace platform = quarnel::platform;
namespace zip = quarnel::zip;
using platform::Error;
using quarnel::fsToPak;
using quarnel::pakToFs;
using quarnel::refusal;

// One bare message on standard error, in one write, ending in one line feed.
// The usage text, warnings and failures all go through here.
void message(std::string text) {
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  platform::writeStderr(text);
}

// Standard output gathered into large writes; a listing cannot fail once it
// has started, so nothing is lost by holding a few lines back.
class OutBuffer {
 public:
  ~OutBuffer() { flush(); }
  void append(std::string_view s) {
    if (buf_.size() + s.size() > flushAt) flush();
    buf_.append(s);
  }
  void flush() {
    platform::writeStdout(buf_);
    buf_.clear();
  }

 private:
  static constexpr std::size_t flushAt = 1 << 16;
  std::string buf_;
};

// Appends "%9d  " for an unsigned number: right-aligned in nine columns,
// wider when it has more digits.
void appendCount(std::string& line, std::uint64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  const std::size_t len = static_cast<std::size_t>(end - digits);
  if (len < 9) line.append(9 - len, ' ');
  line.append(digits, len);
  line.append("  ");
}

// args: the archive.
Error list(const std::vector<std::string>& args) {
  std::unique_ptr<pak999999::ReadCloser> pak;
  if (Error err = pak999999::OpenReader(args[0], &pak)) return err;
  OutBuffer out;
  std::string line;
  // A 64-bit total: overlapping members can add up past 2^32, and a wrapped
  // sum would be a wrong answer.
  std::uint64_t total = 0;
  for (const pak999999::File& f : pak->File()) {
    line.clear();
    appendCount(line, f.Filelen());
    line.append(f.Name());
    line.push_back('\n');
    out.append(line);
    total += f.Filelen();
  }
  out.append("---------  ---------\n");
  line.clear();
  appendCount(line, total);
  line.append(std::to_string(pak->File().size())).append(" files\n");
  out.append(line);
  out.flush();
  platform::ignoreError(pak->Close());
  return {};
}

bool sameFile(const platform::FileInfo& a, const platform::FileInfo& b) {
  return a.dev == b.dev && a.ino == b.ino;
}

// Adds every regular file the walk visits to the archive, named by its path
// relative to the walk's root. The archive itself, met under any name (the
// root itself, a hard link), is left out: copying it into itself would only
// stop at the size limit.
class Packer {
 public:
  Packer(pak999999::Writer& pak, std::string root, const platform::FileInfo& archive)
      : pak_(pak), root_(std::move(root)), archive_(archive) {}

  Error visit(const std::string& path, const platform::DirEntry* d, const Error& err) {
    if (err) return err;
    if (!d->isRegular()) return {};
    std::string rel;
    if (Error e = platform::relativePath(root_, path, &rel)) return e;
    return add(path, fsToPak(rel));
  }

 private:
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
    platform::ignoreError(f.close());
    return err;
  }

  pak999999::Writer& pak_;
  const std::string root_;
  const platform::FileInfo archive_;
};

// args: the archive to write, the directory to pack.
Error create(const std::vector<std::string>& args) {
  std::unique_ptr<pak999999::Writer> pak;
  if (Error err = pak999999::OpenWriter(args[0], &pak)) return err;
  platform::FileInfo archive;
  if (Error err = pak->file()->stat(&archive)) return err;
  Packer packer(*pak, args[1], archive);
  if (Error err = platform::walkTree(
          args[1], [&packer](const std::string& path, const platform::DirEntry* d,
                             const Error& walkErr) { return packer.visit(path, d, walkErr); })) {
    return err;
  }
  return pak->Close();
}

// Fails when path names the input file, under whatever name.
Error refuseInput(const std::string& path, const platform::FileInfo& input) {
  platform::FileInfo there;
  if (platform::statPath(path, &there).ok() && sameFile(there, input)) return refusal(path);
  return {};
}

// args: the PAK archive to read, the PKZ file to write.
//
// Every member becomes an entry of a new ZIP archive, in directory order
// and under its name byte for byte. The output file is created only once
// the archive has passed validation, and a failure leaves it as far as it
// was written, without a central directory.
Error compress(const std::vector<std::string>& args) {
  std::unique_ptr<pak999999::ReadCloser> pak;
  if (Error err = pak999999::OpenReader(args[0], &pak)) return err;
  platform::FileInfo input;
  if (Error err = pak->file().stat(&input)) return err;
  if (Error err = refuseInput(args[1], input)) return err;
  platform::File out;
  if (Error err = platform::File::create(args[1], &out)) return err;
  const std::unique_ptr<zip::ZipWriter> zip = zip::ZipWriter::create(&out);
  for (const pak999999::File& f : pak->File()) {
    platform::Writer* entry = nullptr;
    if (Error err = zip->createEntry(f.Name(), &entry)) return err;
    platform::SectionReader data = f.Open();
    std::int64_t copied = 0;
    if (Error err = platform::copyN(*entry, data, f.Filelen(), &copied)) return err;
  }
  if (Error err = zip->finish()) return err;
  if (Error err = out.close()) return err;
  platform::ignoreError(pak->Close());
  return {};
}

// args: the ZIP archive to read, the PAK archive to write.
//
// Every file entry becomes a member of a new PAK archive, in
// central-directory order and under its name byte for byte; directories
// are left out unread. The PAK file is touched only once the ZIP archive
// has opened, and a failure leaves it as far as it was written.
Error uncompress(const std::vector<std::string>& args) {
  std::unique_ptr<zip::ZipReadCloser> zip;
  if (Error err = zip::openZip(args[0], &zip)) return err;
  platform::FileInfo input;
  if (Error err = zip->file().stat(&input)) return err;
  if (Error err = refuseInput(args[1], input)) return err;
  std::unique_ptr<pak999999::Writer> pak;
  if (Error err = pak999999::OpenWriter(args[1], &pak)) return err;
  for (const zip::ZipEntry& e : zip->entries()) {
    if (e.isDirectory()) continue;
    if (Error err = pak->Create(e.name())) return err;
    std::unique_ptr<platform::Reader> data;
    if (Error err = e.openData(&data)) return err;
    // Sizes past 2^63 cannot be copied anyway: the data or the PAK format
    // runs out long before.
    const std::int64_t size = static_cast<std::int64_t>(
        std::min<std::uint64_t>(e.uncompressedSize(), INT64_MAX));
    std::int64_t copied = 0;
    if (Error err = platform::copyN(*pak, *data, size, &copied)) return err;
  }
  if (Error err = pak->Close()) return err;
  platform::ignoreError(zip->close());
  return {};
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

// args: the archive, the directory to extract into.
Error extract(const std::vector<std::string>& args) {
  std::unique_ptr<pak999999::ReadCloser> pak;
  if (Error err = pak999999::OpenReader(args[0], &pak)) return err;
  platform::FileInfo archive;
  if (Error err = pak->file().stat(&archive)) return err;
  Extractor x(*pak, archive, args[1]);
  for (const pak999999::File& f : pak->File()) {
    const std::string name = pakToFs(f.Name());
    if (name.empty()) {
      message("WARNING: skipping empty filename");
      continue;
    }
    if (Error err = x.write(f, name)) return err;
  }
  platform::ignoreError(pak->Close());
  return {};
}

struct Command {
  std::string_view flag;
  // Exactly this many words must follow the switch.
  std::size_t words;
  Error (*run)(const std::vector<std::string>& args);
};

constexpr Command commands[] = {
    {"-l", 1, list},
    {"-c", 2, create},
    {"-x", 2, extract},
    {"-z", 2, compress},
    {"-u", 2, uncompress},
};

int usage(const std::string& programName) {
  message("Usage: " + programName + " <cmd> [args] (MAX FILES: " +
          std::to_string(pak999999::MaxFiles) + ")");
  message("  -l <pak>        | list pak contents");
  message("  -c <pak> <dir>  | create pak from dir");
  message("  -x <pak> <dir>  | extract pak into dir");
  message("  -z <pak> <pkz>  | convert pak to pkz");
  message("  -u <pkz> <pak>  | convert pkz to pak");
  return 1;
}

// The one fatal-error report: the failure's text alone.
int fatal(const Error& err) {
  message(err.message());
  return 1;
}

}  // namespace

// Chooses the command by its switch and checks its word count before it
// runs, so a usage error has touched nothing. Every allocation throws when
// memory runs out; here that becomes one failure like any other.
int main(int argc, char** argv) try {
  platform::prepareStreams();
  const std::vector<std::string> words = platform::commandLine(argc, argv);
  const std::string programName = words.empty() ? "quarnel" : words[0];
  if (words.size() < 2) return usage(programName);
  const std::string_view flag = words[1];
  for (const Command& c : commands) {
    if (flag != c.flag) continue;
    const std::vector<std::string> args(words.begin() + 2, words.end());
    if (args.size() != c.words) return usage(programName);
    if (Error err = c.run(args)) return fatal(err);
    return 0;
  }
  return usage(programName);
} catch (const std::bad_alloc&) {
  return fatal(Error(std::make_error_code(std::errc::not_enough_memory), "out of memory"));
}
