#include "jobs/edit.h"

#include <memory>
#include <string_view>

#include "base/path.h"
#include "jobs/errors.h"
#include "jobs/jobs.h"
#include "pak999999/edit.h"
#include "pak999999/format.h"
#include "pak999999/reader.h"
#include "platform/file.h"
#include "platform/replace.h"

namespace quarnel::jobs {
namespace {

// A new file beside the output, removed when this goes unless handed on.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!path_.empty()) base::ignoreError(platform::removeFile(path_));
  }

  // Creates it, closed again so that a job may open it by its path (Windows
  // would not let a second handle replace it otherwise).
  Error create(const std::string& beside, std::string_view prefix) {
    platform::File f;
    std::string path;
    if (Error err = platform::createTemp(base::parentPath(beside), prefix, &f, &path)) return err;
    path_ = std::move(path);
    return f.close();
  }
  // Puts the file in to's place; from then on it is no longer ours.
  Error replace(const std::string& to) {
    Error err = platform::replaceOrDiscard(path_, to);
    path_.clear();
    return err;
  }
  const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;
};

// Opens the archive as a PAK archive, a ZIP file through a PAK archive
// that -u makes of it in unzipped.
Error openAsPak(const std::string& archive, Console& console, ProgressObserver* progress,
                TempFile& unzipped, const std::string& out,
                std::unique_ptr<pak999999::ReadCloser>* pak) {
  Error err = pak999999::OpenReader(archive, pak);
  if (err != pak999999::errBadIdent) return err;
  if (Error e = unzipped.create(out, ".pak")) return e;
  if (Error e = uncompress(archive, unzipped.path(), console, progress)) return e;
  return pak999999::OpenReader(unzipped.path(), pak);
}

Error apply(pak999999::Edit& edit, const EditStep& s) {
  switch (s.kind) {
    case EditStep::Kind::remove: return edit.Remove(s.member);
    case EditStep::Kind::rename: return edit.Rename(s.member, s.name);
    case EditStep::Kind::replace:
      return edit.Replace(s.member, pak999999::Source::FromPath(s.path));
    case EditStep::Kind::add: return edit.Add(s.name, pak999999::Source::FromPath(s.path));
  }
  return {};
}

// The edit's failure for a number it lacks becomes the jobs' own, the one
// saveMember gives: the front end asks by number, whatever the input's kind.
Error applyPlan(pak999999::Edit& edit, const EditPlan& plan) {
  for (const EditStep& s : plan) {
    Error err = apply(edit, s);
    if (err == pak999999::errNoSuchFile) return JobErrc::noSuchMember;
    if (err) return err;
  }
  return {};
}

std::uint64_t membersLeft(const pak999999::Edit& edit) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < edit.Count(); ++i) n += edit.Removed(i) ? 0u : 1u;
  return n;
}

// Saves the edit, telling progress of the members to write and, once they
// are written, of their bytes: the new archive's size less its header and
// directory.
Error savePak(pak999999::Edit& edit, const std::string& out, ProgressObserver* progress) {
  const std::uint64_t members = progress ? membersLeft(edit) : 0;
  if (progress) progress->update({0, members, 0, 0});
  if (Error err = edit.Save(out)) return err;
  if (!progress) return {};
  platform::FileInfo info;
  const std::uint64_t overhead = pak999999::headerSize + members * pak999999::entrySize;
  const std::uint64_t bytes =
      platform::statPath(out, &info).ok() ? static_cast<std::uint64_t>(info.size) - overhead : 0;
  progress->update({members, members, bytes, bytes});
  return {};
}

// The edited archive goes through a PAK file of its own, which -z then
// converts; the archive being read is closed first, as out may be it.
Error savePkz(pak999999::Edit& edit, pak999999::ReadCloser& pak, const std::string& out,
              Console& console, ProgressObserver* progress) {
  TempFile edited, zipped;
  if (Error err = edited.create(out, ".pak")) return err;
  if (Error err = savePak(edit, edited.path(), progress)) return err;
  base::ignoreError(pak.Close());
  if (Error err = zipped.create(out, ".pkz")) return err;
  if (Error err = compress(edited.path(), zipped.path(), console, progress)) return err;
  return zipped.replace(out);
}

}  // namespace

Error saveEdited(const std::string& archive, const EditPlan& plan, const std::string& out,
                 OutputKind kind, Console& console, ProgressObserver* progress) {
  // Declared first, so that the archive read from it closes before it goes.
  TempFile unzipped;
  std::unique_ptr<pak999999::ReadCloser> pak;
  if (Error err = openAsPak(archive, console, progress, unzipped, out, &pak)) return err;
  pak999999::Edit edit(*pak);
  if (Error err = applyPlan(edit, plan)) return err;
  if (kind == OutputKind::pkz) return savePkz(edit, *pak, out, console, progress);
  return savePak(edit, out, progress);
}

}  // namespace quarnel::jobs
