#include "pak999999/edit.h"

#include <utility>

#include "base/path.h"
#include "platform/copy.h"
#include "platform/replace.h"

namespace pak999999 {
namespace {

Error checkName(std::string_view name) {
  if (name.empty()) return errEmptyName;
  if (name.size() > MaxFileName) return errNameTooLong;
  return {};
}

}  // namespace

Edit::Edit(Reader& archive) : archive_(archive) {
  slots_.reserve(archive.File().size());
  for (const pak999999::File& f : archive.File()) slots_.push_back({&f, 0, false});
}

bool Edit::Removed(std::size_t i) const noexcept {
  return i < slots_.size() && slots_[i].removed;
}

std::string_view Edit::Name(std::size_t i) const noexcept {
  if (i >= slots_.size()) return {};
  const Change* c = changeOf(slots_[i]);
  return c != nullptr && c->renamed ? std::string_view(c->name) : slots_[i].from->Name();
}

Edit::Slot* Edit::live(std::size_t i) noexcept {
  return i < slots_.size() && !slots_[i].removed ? &slots_[i] : nullptr;
}

// Changes live apart from the slots, so an archive of a million members,
// few of them touched, costs a small record per member.
Edit::Change& Edit::changeOf(Slot& s) {
  if (s.change == 0) {
    changes_.emplace_back();
    s.change = static_cast<std::uint32_t>(changes_.size());
  }
  return changes_[s.change - 1];
}

const Edit::Change* Edit::changeOf(const Slot& s) const noexcept {
  return s.change == 0 ? nullptr : &changes_[s.change - 1];
}

Error Edit::Remove(std::size_t i) {
  Slot* s = live(i);
  if (s == nullptr) return errNoSuchFile;
  s->removed = true;
  return {};
}

Error Edit::Rename(std::size_t i, std::string_view name) {
  Slot* s = live(i);
  if (s == nullptr) return errNoSuchFile;
  if (Error err = checkName(name)) return err;
  Change& c = changeOf(*s);
  c.name = name;
  c.renamed = true;
  return {};
}

Error Edit::Replace(std::size_t i, Source src) {
  Slot* s = live(i);
  if (s == nullptr) return errNoSuchFile;
  changeOf(*s).source = std::move(src);
  return {};
}

Error Edit::Add(std::string_view name, Source src, std::size_t* i) {
  if (Error err = checkName(name)) return err;
  slots_.push_back({nullptr, 0, false});
  Change& c = changeOf(slots_.back());
  c.name = name;
  c.renamed = true;
  c.source = std::move(src);
  if (i != nullptr) *i = slots_.size() - 1;
  return {};
}

Error Edit::sizeOf(const Slot& s, std::int64_t* size) const {
  const Change* c = changeOf(s);
  if (c == nullptr || !c->source) {
    *size = s.from->Filelen();
    return {};
  }
  if (c->source->stream() != nullptr) {
    *size = c->source->size();
    return {};
  }
  platform::FileInfo info;
  if (Error err = platform::statPath(c->source->path(), &info)) return err;
  *size = info.size;
  return {};
}

// The checks Writer makes member by member, made for the whole list before
// the first byte, in the same order and with the same errors, so a save
// that would fail on a limit fails without writing.
Error Edit::checkLimits() const {
  std::int64_t count = 0;
  for (const Slot& s : slots_) count += s.removed ? 0 : 1;
  if (count > MaxFiles) return errTooManyFiles;
  std::int64_t end = headerSize;
  for (const Slot& s : slots_) {
    if (s.removed) continue;
    std::int64_t size = 0;
    if (Error err = sizeOf(s, &size)) return err;
    if (size > std::int64_t{MaxOffset} - end) return errFileTooBig;
    end += size;
  }
  if (end > std::int64_t{MaxOffset} - count * std::int64_t{entrySize}) return errBadDirOfs;
  return {};
}

Error Edit::writeAll(std::unique_ptr<Writer> w) {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].removed) continue;
    if (Error err = w->Create(Name(i))) return err;
    if (Error err = copyBytes(*w, slots_[i])) return err;
  }
  return w->Close();
}

Error Edit::copyBytes(Writer& w, const Slot& s) {
  const Change* c = changeOf(s);
  if (c == nullptr || !c->source) return copyKept(w, *s.from);
  std::int64_t copied = 0;
  if (base::Reader* stream = c->source->stream()) {
    return platform::copyN(w, *stream, c->source->size(), &copied);
  }
  platform::File f;
  if (Error err = platform::File::openRead(c->source->path(), &f)) return err;
  platform::FileInfo info;
  if (Error err = f.stat(&info)) return err;
  if (Error err = w.CopyFrom(f, info, &copied)) return err;
  return f.close();
}

// A member that lies wholly inside the archive as it was opened goes from
// file to file, in the kernel where it can; any other, or any other sink,
// takes the plain copy, which meets the archive's end where it is.
Error Edit::copyKept(Writer& w, const pak999999::File& f) {
  platform::File* host = archive_.hostFile();
  if (host != nullptr && w.file() != nullptr &&
      std::int64_t{f.Filepos()} + f.Filelen() <= archive_.size()) {
    return w.appendRange(*host, f.Filepos(), f.Filelen());
  }
  base::SectionReader member = f.Open();
  std::int64_t copied = 0;
  return platform::copyN(w, member, f.Filelen(), &copied);
}

Error Edit::SaveTo(base::WriteSeeker* w) {
  if (Error err = checkLimits()) return err;
  std::unique_ptr<Writer> wr;
  if (Error err = NewWriter(w, &wr)) return err;
  return writeAll(std::move(wr));
}

Error Edit::Save(const std::string& path) {
  if (Error err = checkLimits()) return err;
  platform::File f;
  std::string temp;
  if (Error err = platform::createTemp(base::parentPath(path), ".pak", &f, &temp)) return err;
  std::unique_ptr<Writer> wr;
  Error err = newFileWriter(std::move(f), &wr);
  // writeAll ends the Writer, and with it the new file's handle, whatever
  // happens: Windows would not remove or rename a file still open here.
  if (!err) err = writeAll(std::move(wr));
  if (err) {
    base::ignoreError(platform::removeFile(temp));
    return err;
  }
  return platform::replaceOrDiscard(temp, path);
}

}  // namespace pak999999
