// The writers and the copy of a member over sinks that fail where the input
// says: after which byte, with which error, for how many calls, and whether
// seeking fails too, which puts failures in Close. Every call is held to the
// contracts of the headers:
// - the PAK writer reports the sink's failure as it is, counts the bytes the
//   sink took and carries on; after Close its archive reads back as it was
//   written, or, when Close failed, no reader takes it; destroyed without
//   Close it writes nothing more and no reader takes what it left; written
//   to a file that the system stops taking, so that closing fails too, it
//   reports its own first failure and leaves no descriptor open;
// - the ZIP writer reports the sink's first failure and returns it again
//   from every later call without sending the sink anything more; destroyed
//   before finish it writes nothing more;
// - a member copied out of the archive, as into an extracted file, arrives
//   whole or cut where the sink failed, with the failure and the count the
//   sink took.
// The PAK archive is written first, from the input's members, as -c and -u
// write one; the ZIP archive then takes its members from that archive when
// it was finished, as -z does, and from the input's members otherwise.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/testing/fake_io.h"
#include "fuzz/members.h"
#include "pak999999/reader.h"
#include "pak999999/writer.h"
#include "platform/copy.h"
#include "platform/testing/descriptors.h"
#include "zip/errors.h"
#include "zip/writer.h"

using namespace quarnel;        // NOLINT(google-build-using-namespace)
using namespace quarnel::fuzz;  // NOLINT(google-build-using-namespace)

namespace {

bool same(const base::Error& a, const base::Error& b) {
  return a.code() == b.code() && a.message() == b.message();
}

// A seekable sink into memory that fails as the input chose. Writes are
// taken while the count of bytes taken stays within failAfter; the write
// that would pass it stores the part before and fails, and so does every
// later write, or only the next few when the failure passes, after which
// everything is taken again. Seeks from the chosen one on fail the same way
// and count towards the same few.
class FaultySink final : public base::WriteSeeker {
 public:
  Blob data;
  std::int64_t taken = 0;  // rewritten bytes count again
  int writes = 0;
  int failures = 0;
  base::Error error;

  // expected: about how many bytes the writer will send, so that failures
  // land anywhere in them, often near the end, where Close works.
  void consume(FuzzedDataProvider& fdp, std::int64_t expected) {
    static const base::Error errors[] = {
        base::Error::fromErrno("write", "sink", ENOSPC),
        base::Error::fromErrno("write", "sink", EIO),
        base::Error::fromErrno("write", "sink", EPIPE),
        base::StreamErrc::unexpectedEof,
        base::StreamErrc::eof,
    };
    error = errors[fdp.ConsumeIntegralInRange<std::size_t>(0, std::size(errors) - 1)];
    switch (fdp.ConsumeIntegralInRange(0, 3)) {
      case 0:
        break;
      case 1:
        failAfter_ = fdp.ConsumeIntegralInRange<std::int64_t>(0, expected);
        break;
      case 2:
        failAfter_ = std::max<std::int64_t>(
            0, expected - fdp.ConsumeIntegralInRange<std::int64_t>(0, 100));
        break;
      default:
        failSeeksFrom_ = fdp.ConsumeIntegralInRange(0, 3);
        break;
    }
    if (fdp.ConsumeBool()) failuresLeft_ = fdp.ConsumeIntegralInRange(1, 3);
  }

  base::Error write(base::Bytes buf, std::size_t* n) override {
    ++writes;
    std::size_t take = buf.size();
    const bool fails = failuresLeft_ > 0 && taken + static_cast<std::int64_t>(take) > failAfter_;
    if (fails) take = static_cast<std::size_t>(std::max<std::int64_t>(0, failAfter_ - taken));
    const auto end = static_cast<std::size_t>(pos_) + take;
    if (data.size() < end) data.resize(end);
    std::copy_n(buf.begin(), take, data.begin() + pos_);
    pos_ += static_cast<std::int64_t>(take);
    taken += static_cast<std::int64_t>(take);
    *n = take;
    return fails ? fail() : base::Error();
  }

  base::Error seek(std::int64_t pos) override {
    if (failuresLeft_ > 0 && seeks_++ >= failSeeksFrom_) return fail();
    pos_ = pos;
    return {};
  }

 private:
  base::Error fail() {
    ++failures;
    --failuresLeft_;
    return error;
  }

  std::int64_t failAfter_ = std::numeric_limits<std::int64_t>::max();
  int failSeeksFrom_ = INT_MAX;
  int failuresLeft_ = INT_MAX;
  int seeks_ = 0;
  std::int64_t pos_ = 0;
};

// What one call did to a sink.
class Watch {
 public:
  explicit Watch(const FaultySink& s)
      : s_(s), failures_(s.failures), writes_(s.writes), taken_(s.taken) {}
  bool failed() const { return s_.failures != failures_; }
  bool wrote() const { return s_.writes != writes_; }
  std::size_t took() const { return static_cast<std::size_t>(s_.taken - taken_); }

  // The call failed exactly when the sink did, with the sink's error.
  void checkPassedOn(const base::Error& err) const {
    check(failed() ? same(err, s_.error) : err.ok());
  }

 private:
  const FaultySink& s_;
  int failures_;
  int writes_;
  std::int64_t taken_;
};

std::size_t totalSize(const std::vector<Member>& members) {
  std::size_t n = 0;
  for (const Member& m : members) n += m.data.size();
  return n;
}

bool refused(const Blob& archive) {
  std::unique_ptr<pak999999::Reader> r;
  return pak999999::OpenReaderMemory(archive, &r) == pak999999::errBadIdent;
}

// Appends data to the open member, as the input cuts it into writes or as
// a copy from a stream of short reads hands it on, and returns the bytes
// the writer took.
Blob writeMember(pak999999::Writer& w, const FaultySink& sink, const Blob& data,
                 FuzzedDataProvider& fdp) {
  if (fdp.ConsumeBool()) {
    base::testing::FakeReader src(data, fdp.ConsumeIntegralInRange<std::size_t>(1, 5000));
    std::int64_t copied = -1;
    const Watch call(sink);
    call.checkPassedOn(platform::copyN(w, src, static_cast<std::int64_t>(data.size()), &copied));
    check(static_cast<std::size_t>(copied) == call.took());
    return {data.begin(), data.begin() + copied};
  }
  Blob got;
  std::size_t at = 0;
  do {
    // An empty member still gets its one write.
    const std::size_t len =
        data.empty() ? 0 : fdp.ConsumeIntegralInRange<std::size_t>(1, data.size() - at);
    const base::Bytes piece(data.data() + at, len);
    std::size_t n = SIZE_MAX;
    const Watch call(sink);
    call.checkPassedOn(w.Write(piece, &n));
    check(n == call.took() && call.wrote());
    got.insert(got.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
    at += len;
  } while (at < data.size());
  return got;
}

void checkClosed(pak999999::Writer& w) {
  std::size_t n = SIZE_MAX;
  check(w.Close() == pak999999::errAlreadyClosed);
  check(w.Create("late") == pak999999::errAlreadyClosed);
  check(w.Write({}, &n) == pak999999::errAlreadyClosed && n == 0);
}

// The archive reads back as what the writer took.
void checkArchive(const Blob& archive, const std::vector<Member>& written) {
  std::unique_ptr<pak999999::Reader> r;
  check(pak999999::OpenReaderMemory(archive, &r).ok());
  check(r->File().size() == written.size());
  check(archive.size() == pak999999::headerSize + totalSize(written) +
                              pak999999::entrySize * written.size());
  Blob buf;
  for (std::size_t i = 0; i < written.size(); ++i) {
    const pak999999::File& f = r->File()[i];
    const std::string_view name = written[i].name;
    check(f.Name() == name.substr(0, name.find('\0')));
    buf.resize(f.Filelen());
    std::size_t n = 0;
    check(f.Read(buf, &n).ok() && buf == written[i].data);
  }
}

// A file of the process's own for archives, removed at exit.
class ScratchFile {
 public:
  ScratchFile()
      : path_((std::filesystem::temp_directory_path() /
               ("sink_faults." + std::to_string(std::random_device()())))
                  .string()) {}
  ~ScratchFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& path() const { return path_; }
  Blob contents() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::string path_;
};

// Writes the members into an archive file of its own whose descriptor is
// lost before the call the input picks, as if the system had lost it: from
// there every write and seek fails, and so does closing the file. Close
// must report its own first failure rather than the closing's; every path,
// Close or destruction, must leave no descriptor open; the file must hold
// the complete archive or one that no reader takes.
void writePakFile(const std::vector<Member>& members, FuzzedDataProvider& fdp) {
  static const ScratchFile file;
  const std::size_t before = platform::testing::openDescriptorCount();
  std::unique_ptr<pak999999::Writer> w;
  check(pak999999::OpenWriter(file.path(), &w).ok());
  // Create and Write for each member, then Close or destruction.
  const std::size_t loseAt = fdp.ConsumeIntegralInRange<std::size_t>(0, 2 * members.size() + 1);
  std::size_t calls = 0;
  bool lost = false;
  auto next = [&] {
    if (calls++ != loseAt) return;
    platform::testing::loseDescriptor(*w->file());
    lost = true;
  };
  std::vector<Member> written;
  for (const Member& m : members) {
    next();
    check(w->Create(m.name).ok());
    next();
    std::size_t n = SIZE_MAX;
    const base::Error err = w->Write(m.data, &n);
    // An empty write asks nothing of the system.
    const bool fails = lost && !m.data.empty();
    check(fails ? same(err, base::Error::fromErrno("write", file.path(), EBADF)) && n == 0
                : err.ok() && n == m.data.size());
    written.push_back(m);
  }
  next();
  bool closed = false;
  if (fdp.ConsumeBool()) {
    w.reset();
  } else {
    const base::Error err = w->Close();
    // Without members, the first step that meets the system is the seek.
    const char* op = members.empty() ? "seek" : "write";
    check(lost ? same(err, base::Error::fromErrno(op, file.path(), EBADF)) : err.ok());
    checkClosed(*w);
    closed = !lost;
  }
  check(platform::testing::openDescriptorCount() == before);
  const Blob archive = file.contents();
  if (closed) {
    checkArchive(archive, written);
  } else {
    check(refused(archive));
  }
}

// Writes the members into a PAK archive over a failing sink; returns the
// archive when it was finished.
std::optional<Blob> writePak(const std::vector<Member>& members, FuzzedDataProvider& fdp) {
  // Now and then the archive goes to a file instead: slower, and the sink
  // above reaches every failure it can meet but one in closing the file.
  if (fdp.ConsumeIntegralInRange(0, 15) == 15) {
    writePakFile(members, fdp);
    return std::nullopt;
  }
  FaultySink sink;
  sink.consume(fdp, static_cast<std::int64_t>(2 * pak999999::headerSize + totalSize(members) +
                                              pak999999::entrySize * members.size()));
  std::unique_ptr<pak999999::Writer> w;
  {
    const Watch call(sink);
    const base::Error err = pak999999::NewWriter(&sink, &w);
    call.checkPassedOn(err);
    if (err) {
      check(w == nullptr);
      return std::nullopt;
    }
  }
  std::vector<Member> written;
  for (const Member& m : members) {
    const Watch call(sink);
    check(w->Create(m.name).ok() && !call.wrote());
    written.push_back({m.name, writeMember(*w, sink, m.data, fdp)});
  }
  if (fdp.ConsumeBool()) {
    const int writes = sink.writes;
    w.reset();
    check(sink.writes == writes && refused(sink.data));
    return std::nullopt;
  }
  const Watch call(sink);
  const base::Error err = w->Close();
  call.checkPassedOn(err);
  checkClosed(*w);
  if (err) {
    check(refused(sink.data));
    return std::nullopt;
  }
  checkArchive(sink.data, written);
  return std::move(sink.data);
}

// One ZIP writer for each piece size, started afresh for each input:
// setting up a compressor costs more than a small input takes. Small
// pieces make pieces go out while an entry is written.
std::unique_ptr<zip::ZipWriter>& zipWriter(bool smallPieces, base::Writer* sink) {
  static std::unique_ptr<zip::ZipWriter> writers[2];
  std::unique_ptr<zip::ZipWriter>& w = writers[smallPieces ? 1 : 0];
  if (w) {
    w->reset(sink);
  } else {
    w = zip::ZipWriter::create(sink, zip::deflateLevel, smallPieces ? 700 : zip::deflatePiece);
  }
  return w;
}

// Holds the ZIP writer to its failure policy, call by call.
class ZipCalls {
 public:
  explicit ZipCalls(const FaultySink& sink) : sink_(sink) {}

  // Checks the result of a call watched by call: the first error once there
  // was one, else the sink's failure if it failed, else success, or, for a
  // call out of turn, the writer's own error misuse, which sends nothing.
  void result(const base::Error& err, const Watch& call, std::error_code misuse = {}) {
    if (first_) {
      check(same(err, *first_) && !call.wrote());
    } else if (call.failed()) {
      check(same(err, sink_.error));
      first_ = err;
    } else {
      check(err == misuse && (!misuse || !call.wrote()));
    }
  }

 private:
  const FaultySink& sink_;
  std::optional<base::Error> first_;
};

// Sends data into a ZIP entry: copied from a PAK member as -z does when
// there is one, otherwise in writes the input cuts.
void fillEntry(base::Writer& entry, const pak999999::File* from, const Blob& data,
               ZipCalls& calls, const FaultySink& sink, FuzzedDataProvider& fdp) {
  if (from != nullptr) {
    base::SectionReader src = from->Open();
    std::int64_t copied = 0;
    const Watch call(sink);
    calls.result(platform::copyN(entry, src, from->Filelen(), &copied), call);
    return;
  }
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t len = fdp.ConsumeIntegralInRange<std::size_t>(1, data.size() - at);
    std::size_t n = 0;
    const Watch call(sink);
    calls.result(entry.write(base::Bytes(data.data() + at, len), &n), call);
    at += len;
  }
}

void writeZip(const std::vector<Member>& members, const pak999999::Reader* pak,
              FuzzedDataProvider& fdp) {
  FaultySink sink;
  sink.consume(fdp, static_cast<std::int64_t>(totalSize(members) + 200 * members.size() + 22));
  std::unique_ptr<zip::ZipWriter>& z = zipWriter(fdp.ConsumeBool(), &sink);
  ZipCalls calls(sink);
  for (std::size_t i = 0; i < members.size(); ++i) {
    const pak999999::File* from = pak != nullptr ? &pak->File()[i] : nullptr;
    const std::string_view name = from != nullptr ? from->Name() : members[i].name;
    base::Writer* entry = nullptr;
    {
      const Watch call(sink);
      const base::Error err = z->createEntry(name, &entry);
      calls.result(err, call);
      if (err) continue;
    }
    if (name.ends_with('/')) {
      std::size_t n = 0;
      const unsigned char stray = 0;
      const Watch call(sink);
      const base::Error err = entry->write({&stray, 1}, &n);
      calls.result(err, call, zip::ZipErrc::writeToDirectory);
    } else {
      fillEntry(*entry, from, members[i].data, calls, sink, fdp);
    }
  }
  // Rarely: the next input pays for a new compressor.
  if (fdp.ConsumeIntegralInRange(0, 15) == 15) {
    const int writes = sink.writes;
    z.reset();
    check(sink.writes == writes);
    return;
  }
  {
    const Watch call(sink);
    calls.result(z->finish(), call);
  }
  base::Writer* entry = nullptr;
  const Watch late(sink);
  calls.result(z->createEntry("late", &entry), late, zip::ZipErrc::alreadyFinished);
  check(entry == nullptr);
  const Watch again(sink);
  calls.result(z->finish(), again, zip::ZipErrc::alreadyFinished);
}

// Copies one member out of the archive, as into an extracted file.
void copyMember(const pak999999::Reader& pak, FuzzedDataProvider& fdp) {
  if (pak.File().empty()) return;
  const pak999999::File& f =
      pak.File()[fdp.ConsumeIntegralInRange<std::size_t>(0, pak.File().size() - 1)];
  FaultySink sink;
  sink.consume(fdp, f.Filelen());
  base::SectionReader src = f.Open();
  std::int64_t copied = -1;
  const Watch call(sink);
  call.checkPassedOn(platform::copyN(sink, src, f.Filelen(), &copied));
  check(static_cast<std::size_t>(copied) == call.took() && sink.data.size() == call.took());
  Blob whole(f.Filelen());
  std::size_t n = 0;
  check(f.Read(whole, &n).ok() && std::equal(sink.data.begin(), sink.data.end(), whole.begin()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  const std::vector<Member> members = consumeMembers(fdp);
  const std::optional<Blob> archive = writePak(members, fdp);
  std::unique_ptr<pak999999::Reader> pak;
  if (archive) check(pak999999::OpenReaderMemory(*archive, &pak).ok());
  writeZip(members, pak.get(), fdp);
  if (pak) copyMember(*pak, fdp);
  return 0;
}
