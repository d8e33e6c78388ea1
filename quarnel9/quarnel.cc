// quarnel: list, create, extract and convert PAK archives.
//
// Every command checks its word count first, does its work and returns; any
// failure goes through fatal(), which prints the error's text alone and ends
// the process with status 1. Nothing is rolled back on the way out.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "pak999999/reader.h"
#include "pak999999/writer.h"
#include "platform/copy.h"
#include "platform/dir.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/lower.h"
#include "platform/path.h"
#include "platform/walk.h"
#include "zip/reader.h"
#include "zip/writer.h"

namespace {

namespace platform = quarnel::platform;
namespace zip = quarnel::zip;
using platform::Error;

std::string programName = "quarnel";
std::vector<std::string> args;

// Writes all of text to fd in as few writes as the kernel allows. Failures
// (a closed pipe, a full disk) are ignored: output is best effort.
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// One bare message on standard error, in one write, ending in one line feed.
void message(std::string text) {
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  writeAll(STDERR_FILENO, text);
}

[[noreturn]] void fatal(const Error& err) {
  message(err.message());
  std::_Exit(1);
}

[[noreturn]] void usage() {
  message("Usage: " + programName + " <cmd> [args] (MAX FILES: " +
          std::to_string(pak999999::MaxFiles) + ")");
  message("  -l <pak>        | list pak contents");
  message("  -c <pak> <dir>  | create pak from dir");
  message("  -x <pak> <dir>  | extract pak into dir");
  message("  -z <pak> <pkz>  | convert pak to pkz");
  message("  -u <pkz> <pak>  | convert pkz to pak");
  std::_Exit(1);
}

void requireWords(std::size_t n) {
  if (args.size() != n) usage();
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
    writeAll(STDOUT_FILENO, buf_);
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

void list() {
  requireWords(1);
  std::unique_ptr<pak999999::ReadCloser> pak;
  if (Error err = pak999999::OpenReader(args[0], &pak)) fatal(err);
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
}

// The member name of a relative host path: "/" between components, then
// lower-cased. Lower-casing can change the byte length, so the writer's name
// limit applies to the result.
std::string fsToPak(std::string_view n) {
  std::string name(n);
  std::replace(name.begin(), name.end(), '\\', '/');
  return platform::lowerName(name);
}

// Adds every regular file the walk visits to the archive, named by its path
// relative to the walk's root.
class Packer {
 public:
  Packer(pak999999::Writer& pak, std::string root) : pak_(pak), root_(std::move(root)) {
    // The archive, met under any name (the root itself, a hard link), is left
    // out: copying it into itself would only stop at the size limit.
    if (Error err = pak.file()->stat(&archive_)) fatal(err);
  }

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
    if (!openErr && info.dev == archive_.dev && info.ino == archive_.ino) return {};
    if (Error err = pak_.Create(name)) return err;
    if (openErr) return openErr;
    std::int64_t copied = 0;
    Error err = pak_.CopyFrom(f, info, &copied);
    platform::ignoreError(f.close());
    return err;
  }

  pak999999::Writer& pak_;
  std::string root_;
  platform::FileInfo archive_;
};

void create() {
  requireWords(2);
  std::unique_ptr<pak999999::Writer> pak;
  if (Error err = pak999999::OpenWriter(args[0], &pak)) fatal(err);
  Packer packer(*pak, args[1]);
  if (Error err = platform::walkTree(
          args[1], [&packer](const std::string& path, const platform::DirEntry* d,
                             const Error& walkErr) { return packer.visit(path, d, walkErr); })) {
    fatal(err);
  }
  if (Error err = pak->Close()) fatal(err);
}

// Fails when path names the input file, under whatever name: opening it
// for writing would truncate what is still to be read.
Error refuseInput(const std::string& path, const platform::FileInfo& input) {
  platform::FileInfo there;
  if (platform::statPath(path, &there).ok() && there.dev == input.dev &&
      there.ino == input.ino) {
    return Error(std::make_error_code(std::errc::operation_not_permitted),
                 "open " + path + ": refusing to overwrite the archive being read");
  }
  return {};
}

// Every member of a PAK archive becomes an entry of a new ZIP archive, in
// directory order and under its name byte for byte. The output file is
// created only once the archive has passed validation, and a failure leaves
// it as far as it was written, without a central directory.
void compress() {
  requireWords(2);
  std::unique_ptr<pak999999::ReadCloser> pak;
  if (Error err = pak999999::OpenReader(args[0], &pak)) fatal(err);
  platform::FileInfo input;
  if (Error err = pak->file().stat(&input)) fatal(err);
  if (Error err = refuseInput(args[1], input)) fatal(err);
  platform::File out;
  if (Error err = platform::File::create(args[1], &out)) fatal(err);
  std::unique_ptr<zip::ZipWriter> zip;
  if (Error err = zip::ZipWriter::create(&out, &zip)) fatal(err);
  for (const pak999999::File& f : pak->File()) {
    platform::Writer* entry = nullptr;
    if (Error err = zip->createEntry(f.Name(), &entry)) fatal(err);
    platform::SectionReader data = f.Open();
    std::int64_t copied = 0;
    if (Error err = platform::copyN(*entry, data, f.Filelen(), &copied)) fatal(err);
  }
  if (Error err = zip->finish()) fatal(err);
  if (Error err = out.close()) fatal(err);
  platform::ignoreError(pak->Close());
}

// Every file entry of a ZIP archive becomes a member of a new PAK archive,
// in central-directory order and under its name byte for byte; directories
// are left out unread. The PAK file is touched only once the ZIP archive has
// opened, and a failure leaves it as far as it was written.
void uncompress() {
  requireWords(2);
  std::unique_ptr<zip::ZipReadCloser> zip;
  if (Error err = zip::openZip(args[0], &zip)) fatal(err);
  platform::FileInfo input;
  if (Error err = zip->file().stat(&input)) fatal(err);
  if (Error err = refuseInput(args[1], input)) fatal(err);
  std::unique_ptr<pak999999::Writer> pak;
  if (Error err = pak999999::OpenWriter(args[1], &pak)) fatal(err);
  for (const zip::ZipEntry& e : zip->entries()) {
    if (e.isDirectory()) continue;
    if (Error err = pak->Create(e.name())) fatal(err);
    std::unique_ptr<platform::Reader> data;
    if (Error err = e.open(&data)) fatal(err);
    // Sizes past 2^63 cannot be copied anyway: the data or the PAK format
    // runs out long before.
    const std::int64_t size = static_cast<std::int64_t>(
        std::min<std::uint64_t>(e.uncompressedSize(), INT64_MAX));
    std::int64_t copied = 0;
    if (Error err = platform::copyN(*pak, *data, size, &copied)) fatal(err);
  }
  if (Error err = pak->Close()) fatal(err);
  platform::ignoreError(zip->close());
}

// Maps a member name to a relative host path: backslashes count as
// separators, the name is cleaned as if rooted so that no ".." can climb out,
// and the result is lower-cased. Empty when nothing is left.
std::string pakToFs(std::string_view name) {
  std::string path = "/";
  path.append(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  path = platform::cleanPath(path);
  path.erase(0, 1);
  return platform::lowerName(path);
}

// Writes members under one directory, remembering which directories this
// run has already made so that each is created and checked once.
class Extractor {
 public:
  Extractor(const pak999999::ReadCloser& pak, std::string dir)
      : pak_(pak), dir_(std::move(dir)) {
    if (Error err = pak.file().stat(&archive_)) fatal(err);
  }

  // Writes member f to the mapped path name under the directory.
  void write(const pak999999::File& f, std::string_view name) {
    const std::string path = platform::joinPath(dir_, name);
    makeParent(path);
    platform::File out;
    if (Error err = openOutput(path, &out)) fatal(err);
    if (Error err = copyMember(f, out)) fatal(err);
    if (Error err = out.close()) fatal(err);
  }

 private:
  void makeParent(const std::string& path) {
    std::string dir = platform::parentPath(path);
    if (made_.contains(dir)) return;
    if (Error err = platform::mkdirAll(dir)) {
      // Something in the way that is not a directory: the open that follows
      // fails, or succeeds, on its own.
      if (platform::isExist(err)) return;
      fatal(err);
    }
    // Every ancestor of a directory that exists is one too.
    while (dir != "." && dir != "/" && made_.insert(dir).second) {
      dir = platform::parentPath(dir);
    }
  }

  // Creates or truncates path, unless it names the archive being read:
  // truncating that would destroy the members still to come.
  Error openOutput(const std::string& path, platform::File* out) const {
    // A file that did not exist cannot be the archive, and proving that
    // costs nothing extra; only paths already taken need a look.
    if (platform::File::createNew(path, out).ok()) return {};
    if (Error err = refuseInput(path, archive_)) return err;
    return platform::File::create(path, out);
  }

  // The kernel copies what it can; the plain loop does the rest, so a member
  // cut short by the end of the archive, or a failing read or write, ends
  // exactly as it would without the kernel's help.
  Error copyMember(const pak999999::File& f, platform::File& out) const {
    const std::int64_t pos = f.Filepos();
    const std::int64_t there =
        std::clamp<std::int64_t>(pak_.size() - pos, 0, f.Filelen());
    const std::int64_t done =
        platform::copyFileRange(pak_.file().fd(), pos, out.fd(), there);
    platform::SectionReader rest = f.Open();
    rest.seekTo(done);
    std::int64_t copied = 0;
    return platform::copyN(out, rest, f.Filelen() - done, &copied);
  }

  const pak999999::ReadCloser& pak_;
  const std::string dir_;
  platform::FileInfo archive_;
  std::unordered_set<std::string> made_;
};

void extract() {
  requireWords(2);
  std::unique_ptr<pak999999::ReadCloser> pak;
  if (Error err = pak999999::OpenReader(args[0], &pak)) fatal(err);
  Extractor x(*pak, args[1]);
  for (const pak999999::File& f : pak->File()) {
    const std::string name = pakToFs(f.Name());
    if (name.empty()) {
      message("WARNING: skipping empty filename");
      continue;
    }
    x.write(f, name);
  }
  platform::ignoreError(pak->Close());
}

struct Command {
  std::string_view flag;
  void (*run)();
};

constexpr Command commands[] = {
    {"-l", list},
    {"-c", create},
    {"-x", extract},
    {"-z", compress},
    {"-u", uncompress},
};

}  // namespace

// The unit tests include this file to reach the functions above and bring
// their own main.
#ifndef QUARNEL_UNIT_TEST
int main(int argc, char** argv) {
  // A reader that goes away (`quarnel -l x.pak | head -1`) must not kill the
  // process; the failed write is ignored instead.
  ::signal(SIGPIPE, SIG_IGN);
  if (argc >= 1 && argv[0] != nullptr) programName = argv[0];
  if (argc < 2) usage();
  args.assign(argv + 2, argv + argc);
  const std::string_view flag = argv[1];
  for (const Command& c : commands) {
    if (flag == c.flag) {
      c.run();
      return 0;
    }
  }
  usage();
}
#endif
